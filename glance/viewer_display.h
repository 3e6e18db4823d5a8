#pragma once

#include <memory>

#include "grey_mapping.h"

class TextureArray;
class Trackball;
class ViewerScene;
struct ImageSetup;

// How the viewer draws a frame with OpenGL: the image as a textured quad
// that fills the window's width (its first row at the top) with a counter
// line, or the point cloud or mesh in perspective through the trackball,
// and the status line. Owns the image texture (one texture of the set-up's
// power-of-two side: 16-bit luminance for grey frames, RGBA for video),
// made at each header and updated at each rendered frame. Needs the GPU
// context's 2D state (texture replace mode, unpack alignment 1) and GLUT
// for the bitmap font; the window's thread.
class ViewerDisplay {
public:
    ViewerDisplay();
    ~ViewerDisplay();
    ViewerDisplay(const ViewerDisplay&) = delete;
    ViewerDisplay& operator=(const ViewerDisplay&) = delete;

    void makeImageTexture(const ImageSetup& setup);
    // Viewport on the window, colour and depth writes on, cleared to 0.2 grey.
    void beginFrame(int width, int height);
    // The scene; the grey mapping fills the scene's display buffer first.
    void display(ViewerScene& scene, const Trackball& trackball, int width, int height);

private:
    void drawImage(ViewerScene& scene, int width, int height);
    void drawPointsOrMesh(const ViewerScene& scene, const Trackball& trackball, int width,
                          int height);
    void drawStatus(const ViewerScene& scene, int width, int height);

    std::unique_ptr<TextureArray> imageTexture;
    GreyMapping greyMapping;
};

// The GL side's largest texture side (GL_MAX_TEXTURE_SIZE).
int max_texture_side();
