#pragma once

class Trackball;
class ViewerScene;
struct ImageSetup;

// Everything the viewer's event handling needs of its window, its clock and
// the GL side, so that the handling itself calls no GLUT and no GL: the
// program gives the GLUT and OpenGL one, tests a recording one.
class ViewerOutput {
public:
    virtual ~ViewerOutput() = default;

    // Milliseconds since the window system was initialised.
    virtual int elapsedMilliseconds() = 0;
    // The modifier mask of the input event being handled (shift 1, ctrl 2,
    // alt 4).
    virtual int currentModifiers() = 0;
    // The largest texture side the GL side can make.
    virtual int maxTextureSide() = 0;
    // The pause of every idle pass.
    virtual void idlePause() = 0;
    // Asks for the window to be drawn again soon.
    virtual void postRedisplay() = 0;
    // Ends the program at once with `status`.
    virtual void quit(int status) = 0;

    // Replaces the image texture by one for `setup`; a failure is thrown and
    // leaves no texture.
    virtual void makeImageTexture(const ImageSetup& setup) = 0;
    // One frame: the cleared window, the scene (the grey mapping writes the
    // scene's display buffer), then the widgets, then the frame is shown.
    virtual void beginFrame(int width, int height) = 0;
    virtual void display(ViewerScene& scene, const Trackball& trackball, int width, int height) = 0;
    virtual void endFrame() = 0;
};
