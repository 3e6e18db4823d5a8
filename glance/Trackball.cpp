/*
 * Turns mouse events into a rotation, a dolly and a pan, and these into a matrix. A press selects
 * the mode and records the position; each motion applies the step since the last recorded position
 * and then records the new one. The window size must be set through reshape first, because it
 * scales the virtual sphere.
 */
#include "Trackball.h"

#include <algorithm>
#include <cmath>

namespace {

using Quaternion = Trackball::Quaternion;

// The quaternion product a * b, which turns by b first and then by a. The order matters, as
// swapping the arguments gives another rotation.
Quaternion product(const Quaternion& a, const Quaternion& b) {
    return Quaternion{a.w * b.x + b.w * a.x + a.y * b.z - a.z * b.y,
                      a.w * b.y + b.w * a.y + a.z * b.x - a.x * b.z,
                      a.w * b.z + b.w * a.z + a.x * b.y - a.y * b.x,
                      a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

Quaternion normalised(const Quaternion& q) {
    const float length = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    // A zero quaternion has no direction; the identity is returned in place of a division by zero.
    if (length == 0.0f) return Quaternion{};
    return Quaternion{q.x / length, q.y / length, q.z / length, q.w / length};
}

// One shared button bit is enough, but the modifiers must match exactly.
bool starts(const Trackball::Activation& activation, int buttonMask, int modifiers) {
    return (activation.buttonMask & buttonMask) != 0 && activation.modifiers == modifiers;
}

}  // namespace

void Trackball::reshape(int newWidth, int newHeight) {
    // At least 1, so a window shrunk to nothing still gives a usable size.
    width = std::max(newWidth, 1);
    height = std::max(newHeight, 1);
}

void Trackball::mouse(int buttonMask, int modifiers, bool pressed, int x, int y) {
    lastX = x;
    lastY = y;
    if (!pressed) {
        active = Mode::None;
    } else if (starts(rotateOn, buttonMask, modifiers)) {
        active = Mode::Rotate;
    } else if (starts(dollyOn, buttonMask, modifiers)) {
        active = Mode::Dolly;
    } else if (starts(panOn, buttonMask, modifiers)) {
        active = Mode::Pan;
    }
}

// In a 200 x 100 window the radius is 50: (100, 50) gives (0, 0, 1) and (150, 50) gives (1, 0, 0).
// At (200, 50) px is 2, outside the sphere, so the point is pulled back to the rim at (1, 0, 0).
std::array<float, 3> Trackball::spherePoint(int x, int y) const {
    const float radius = std::max(std::min(width, height) * 0.5f, 1.0f);
    float px = (x - width * 0.5f) / radius;
    float py = (height * 0.5f - y) / radius;
    const float squared = px * px + py * py;
    if (squared > 1.0f) {
        const float length = std::sqrt(squared);
        return {px / length, py / length, 0.0f};
    }
    return {px, py, std::sqrt(1.0f - squared)};
}

void Trackball::motion(int x, int y) {
    const int dx = x - lastX;
    const int dy = y - lastY;
    switch (active) {
        case Mode::Rotate: {
            const std::array<float, 3> a = spherePoint(lastX, lastY);
            const std::array<float, 3> b = spherePoint(x, y);
            // The cross product is the vector part and the dot product is w. From (0, 0, 1) to (1,
            // 0, 0), a quarter circle, this gives (0, 1, 0) with w = 0: a half turn about y.
            const Quaternion turn{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2],
                                  a[0] * b[1] - a[1] * b[0],
                                  a[0] * b[0] + a[1] * b[1] + a[2] * b[2]};
            // The new turn goes on the left, so it acts in eye axes whatever the scene's present
            // rotation. Normalising stops rounding errors from building up over many motions.
            rotation = normalised(product(turn, rotation));
            break;
        }
        case Mode::Dolly:
            dolly += dy * dollySpeed;
            break;
        case Mode::Pan:
            pan[0] += dx * panSpeed;
            // Subtracted because window y grows downwards while eye y grows upwards.
            pan[1] -= dy * panSpeed;
            break;
        case Mode::None:
            break;
    }
    lastX = x;
    lastY = y;
}

std::array<float, 16> Trackball::transform() const {
    const Quaternion& q = rotation;
    // This form of the matrix is a pure rotation only while `rotation` has unit length.
    const float r[3][3] = {
        {1 - 2 * (q.y * q.y + q.z * q.z), 2 * (q.x * q.y - q.z * q.w), 2 * (q.x * q.z + q.y * q.w)},
        {2 * (q.x * q.y + q.z * q.w), 1 - 2 * (q.x * q.x + q.z * q.z), 2 * (q.y * q.z - q.x * q.w)},
        {2 * (q.x * q.z - q.y * q.w), 2 * (q.y * q.z + q.x * q.w), 1 - 2 * (q.x * q.x + q.y * q.y)},
    };
    const float offset[3] = {pan[0], pan[1], dolly};
    std::array<float, 16> m{};
    for (int row = 0; row < 3; ++row) {
        float turnedCentre = 0.0f;
        for (int column = 0; column < 3; ++column) {
            m[column * 4 + row] = r[row][column];
            turnedCentre += r[row][column] * centre[column];
        }
        // Folds the shift by -centre into the translation. With no rotation, centre z 5 and dolly
        // -2, the z entry is -2 - 5 = -7, which puts the centre itself at -2.
        m[12 + row] = offset[row] - turnedCentre;
    }
    m[15] = 1.0f;
    return m;
}
