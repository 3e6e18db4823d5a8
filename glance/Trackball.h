#pragma once

#include <array>

// The viewer's camera manipulator. The model-view transform it gives is
//   T(pan.x, pan.y, dolly) * R(rotation) * T(-centre)
// in a right-handed eye frame (x right, y up, the view along -z): the scene
// turns about `centre`, then moves along the view axis by `dolly` and across
// it by `pan`. Window positions are GLUT's: pixels, y downwards.
//
// Three modes, each started by a press of a button in its activation's
// button mask with exactly its modifier code, and ended by any release:
// rotation drags the scene on a virtual sphere centred in the window
// (Shoemake's arcball: a drag from a to b turns by twice the angle between
// their sphere points); dolly adds the vertical motion times `dollySpeed`
// (down brings the scene nearer); pan moves by the motion times `panSpeed`
// (the scene follows the cursor). At construction rotation is on button mask
// 1 with code 0, dolly and pan on no button; offsets zero, rotation the
// identity, both speeds 1. One thread.
class Trackball {
public:
    enum class Mode { None, Rotate, Dolly, Pan };
    // buttonMask 0 never starts the mode.
    struct Activation {
        int buttonMask = 0;
        int modifiers = 0;
    };
    // A unit quaternion, x, y, z the vector part.
    struct Quaternion {
        float x = 0.0f;
        float y = 0.0f;
        float z = 0.0f;
        float w = 1.0f;
    };

    void reshape(int width, int height);
    void mouse(int buttonMask, int modifiers, bool pressed, int x, int y);
    void motion(int x, int y);
    Mode mode() const { return active; }

    // The transform as a column-major 4 x 4 matrix (glMultMatrixf).
    std::array<float, 16> transform() const;

    Activation rotateOn{1, 0};
    Activation dollyOn;
    Activation panOn;
    float dolly = 0.0f;
    float dollySpeed = 1.0f;
    float panSpeed = 1.0f;
    float pan[2] = {0.0f, 0.0f};
    float centre[3] = {0.0f, 0.0f, 0.0f};
    Quaternion rotation;

private:
    // The point of the virtual sphere under window position (x, y).
    std::array<float, 3> spherePoint(int x, int y) const;

    Mode active = Mode::None;
    int width = 1;
    int height = 1;
    int lastX = 0;
    int lastY = 0;
};
