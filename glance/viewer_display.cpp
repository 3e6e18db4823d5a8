/*
 * Draws the scene in layers with fixed-function OpenGL: the streamed image, then a mesh or point
 * cloud, then the status text. The mesh or cloud step clears the window again, so it replaces an
 * image drawn earlier in the same frame. The image and status steps set their own flat projection,
 * while the 3D step pushes its matrices and pops them. An image appears only after
 * makeImageTexture has run, with the same set-up as the scene's image.
 */
#include "viewer_display.h"

#include <GL/freeglut.h>
#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <string>

#include "Texture.h"
#include "TextureArray.h"
#include "Trackball.h"
#include "gl_api.h"
#include "viewer_scene.h"

namespace {

void* const kFont = GLUT_BITMAP_TIMES_ROMAN_24;
constexpr int kGreyCode = 16;
constexpr int kVideoCode = 11;
constexpr double kFieldOfView = 45.0;
constexpr double kNear = 0.1;
constexpr double kFar = 1500.0;

// The text at (x, y) of the current projection, in the colour given.
void draw_text(const std::string& text, float x, float y, float r, float g, float b) {
    glColor3f(r, g, b);
    // The raster position takes the current colour with it, so glColor3f has to come first.
    glRasterPos2f(x, y);
    for (char c : text) glutBitmapCharacter(kFont, static_cast<unsigned char>(c));
}

// The window as the square -1 to 1 across, -a to a up (a = height / width).
float square_projection(int width, int height) {
    // A window of 800 x 600 gives a = 0.75, so a unit is equally long both ways; the width must
    // not be 0.
    const float a = static_cast<float>(height) / static_cast<float>(width);
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1.0, 1.0, -a, a, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    return a;
}

// A colour channel of 0 to 255, truncated and divided by 255 in double, as
// the float GL keeps of it.
float channel(float value) {
    // Clamping first keeps the cast to int in range; 127.9 becomes 127, then about 0.498.
    return static_cast<float>(static_cast<int>(std::clamp(value, 0.0f, 255.0f)) / 255.0);
}

void colour(const Point3f& c) { glColor4f(channel(c.x), channel(c.y), channel(c.z), 1.0f); }

void vertex(const Point3f& p) { glVertex3fv(&p.x); }

}  // namespace

ViewerDisplay::ViewerDisplay() = default;

// Defined here because destroying the unique_ptr needs the whole TextureArray type, which the
// header only declares.
ViewerDisplay::~ViewerDisplay() = default;

int max_texture_side() {
    GLint side = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &side);
    return side;
}

void ViewerDisplay::makeImageTexture(const ImageSetup& setup) {
    // The old texture goes first, so a throwing constructor leaves null, which display tests for.
    imageTexture.reset();
    imageTexture = std::make_unique<TextureArray>(setup.textureSide, setup.textureSide, 1,
                                                  setup.video ? kVideoCode : kGreyCode);
}

void ViewerDisplay::beginFrame(int width, int height) {
    glViewport(0, 0, width, height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearColor(0.2f, 0.2f, 0.2f, 0.2f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void ViewerDisplay::display(ViewerScene& scene, const Trackball& trackball, int width, int height) {
    if (imageTexture && scene.hasImage()) drawImage(scene, width, height);
    if (!scene.mesh.vertices.empty() || !scene.points.points.empty())
        drawPointsOrMesh(scene, trackball, width, height);
    drawStatus(scene, width, height);
}

void ViewerDisplay::drawImage(ViewerScene& scene, int width, int height) {
    const ImageSetup& image = scene.image;
    const Texture& texture = *imageTexture->textures[0];
    const void* texels = scene.rgbaBuffer.data();
    GLenum type = GL_UNSIGNED_BYTE;
    // Grey frames are mapped anew at every drawing, so a changed window or level shows without a
    // new frame; video texels are already RGBA.
    if (!image.video) {
        greyMapping.setup(image.window, image.level);
        greyMapping.apply(scene.grayBuffer.data(), scene.displayBuffer.data(),
                          scene.displayBuffer.size());
        texels = scene.displayBuffer.data();
        type = GL_UNSIGNED_SHORT;
    }
    glEnable(GL_TEXTURE_2D);
    glEnable(texture.target);
    gpu::glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture.target, texture.glName());
    // Overwrites just the image's corner of the texture; the quad's coordinates end at s and t,
    // where that corner ends.
    glTexSubImage2D(texture.target, 0, 0, 0, image.width, image.height, texture.format, type,
                    texels);

    const float a = square_projection(width, height);
    const float r = static_cast<float>(image.height) / static_cast<float>(image.width);
    // For 640 x 480 in a texture of side 1024, r is 0.75, s is 0.625 and t is 0.46875.
    const float s = static_cast<float>(image.width) / static_cast<float>(image.textureSide);
    const float t = static_cast<float>(image.height) / static_cast<float>(image.textureSide);
    glEnable(GL_TEXTURE_2D);
    gpu::glActiveTexture(GL_TEXTURE0);
    glBindTexture(texture.target, texture.glName());
    glColor3f(0.0f, 0.0f, 0.0f);
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, t);
    glVertex2f(-1.0f, -r);
    glTexCoord2f(s, t);
    glVertex2f(1.0f, -r);
    glTexCoord2f(s, 0.0f);
    glVertex2f(1.0f, r);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, r);
    glEnd();

    glDisable(GL_TEXTURE_2D);
    const std::string counters = scene.counterLine();
    // A black copy slightly lower and to the left acts as a shadow, which sets the yellow text off
    // from bright images.
    draw_text(counters, -0.91f, -0.91f * a, 0.0f, 0.0f, 0.0f);
    draw_text(counters, -0.9f, -0.9f * a, 1.0f, 1.0f, 0.0f);
}

void ViewerDisplay::drawPointsOrMesh(const ViewerScene& scene, const Trackball& trackball,
                                     int width, int height) {
    glDisable(GL_TEXTURE_2D);
    glShadeModel(GL_FLAT);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluPerspective(kFieldOfView, static_cast<double>(width) / height, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glMultMatrixf(trackball.transform().data());
    glPointSize(1.0f);

    // A mesh wins over a cloud; applyData empties the one when it sets the other.
    if (!scene.mesh.vertices.empty()) {
        const TriangleMesh& mesh = scene.mesh;
        glBegin(GL_TRIANGLES);
        for (size_t k = 0; k < mesh.triangles.size(); ++k) {
            // The colour set before the three corners holds for the whole triangle, so colours
            // needs an entry per triangle.
            colour(mesh.colours[k]);
            const TriangleIndex& corners = mesh.triangles[k];
            vertex(mesh.vertices[static_cast<size_t>(corners.i0)]);
            vertex(mesh.vertices[static_cast<size_t>(corners.i1)]);
            vertex(mesh.vertices[static_cast<size_t>(corners.i2)]);
        }
        glEnd();
    } else {
        const ColouredPoints& cloud = scene.points;
        glBegin(GL_POINTS);
        for (size_t i = 0; i < cloud.points.size(); ++i) {
            colour(cloud.colours[i]);
            vertex(cloud.points[i]);
        }
        glEnd();
    }

    // Each pop acts on the current matrix mode, so the model-view goes first, and the mode ends as
    // model-view again.
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    // Left on, the depth test could hide the status text behind the 3D picture.
    glDisable(GL_DEPTH_TEST);
}

void ViewerDisplay::drawStatus(const ViewerScene& scene, int width, int height) {
    const float a = square_projection(width, height);
    glDisable(GL_TEXTURE_2D);
    draw_text(scene.statusText, -0.9f, -0.9f * a, 1.0f, 1.0f, 0.0f);
}
