/*
 * Implements copying of a slice and the spreading of its lens values to its cameras. Construction
 * and assignment share copyContent, so they always take the same members.
 */
#include "sliceData.h"

sliceData::sliceData(const sliceData& other) { copyContent(other); }

sliceData& sliceData::operator=(const sliceData& other) {
    if (this != &other) copyContent(other);
    return *this;
}

void sliceData::applyAngleToCameras() {
    for (camRecord& camera : cid) {
        camera.aspect = aspect;
        camera.cx = centerX;
        camera.cy = centerY;
        setCameraFov(camera, static_cast<float>(fov));
    }
}

// A member added to the class stays uncopied until it is listed here, because the user-written
// copy operations replace the generated ones.
void sliceData::copyContent(const sliceData& other) {
    GlobRes = other.GlobRes;
    hashindices = other.hashindices;
    bpPoints = other.bpPoints;
    hashindicesC = other.hashindicesC;
    superMedB = other.superMedB;
    bpData = other.bpData;
    bpDataColor = other.bpDataColor;
    cid = other.cid;
    scale = other.scale;
    fov = other.fov;
    aspect = other.aspect;
    centerX = other.centerX;
    centerY = other.centerY;
    toNext = other.toNext;
    toPrev = other.toPrev;
}
