/*
 * Derives pixel scales from a field of view; the constant halves the angle and converts it to
 * radians.
 */
#include "camRecord.h"

#include <cmath>

void setCameraFov(camRecord& camera, float fov) {
    camera.fov = fov;
    const double scale = 2.0 / (camera.height / std::tan(fov * 0.008726646259971648));
    camera.sx = static_cast<float>(scale);
    camera.sy = static_cast<float>(camera.aspect * scale);
}
