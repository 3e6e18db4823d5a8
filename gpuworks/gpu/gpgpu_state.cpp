/*
 * Sets the fixed-function state so that drawn values reach the target unaltered by blending,
 * tests, fog or dithering, and so that the unit square fills the viewport.
 */
#include <initializer_list>

#include "GpuContext.h"
#include "gl_errors.h"

using gpu::checkGLErrorLine;

void setupGpgpuState() {
    // Reports an error left by earlier code before any state changes here.
    checkGLErrorLine(__LINE__);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_FALSE);
    glShadeModel(GL_FLAT);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_BLEND);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    checkGLErrorLine(__LINE__);

    for (GLenum capability :
         {GL_DEPTH_TEST, GL_DITHER, GL_FOG, GL_LIGHTING, GL_LOGIC_OP, GL_STENCIL_TEST})
        glDisable(capability);

    glPixelTransferi(GL_MAP_COLOR, 0);
    glPixelTransferi(GL_MAP_STENCIL, 0);
    // Scale 1 and bias 0 leave transferred pixel values as they are.
    for (GLenum scale : {GL_RED_SCALE, GL_GREEN_SCALE, GL_BLUE_SCALE, GL_ALPHA_SCALE})
        glPixelTransferf(scale, 1.0f);
    for (GLenum bias : {GL_RED_BIAS, GL_GREEN_BIAS, GL_BLUE_BIAS, GL_ALPHA_BIAS})
        glPixelTransferf(bias, 0.0f);
    checkGLErrorLine(__LINE__);

    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    checkGLErrorLine(__LINE__);

    glDisable(GL_MULTISAMPLE);
    // Rows are packed without padding: a row of 3 one-byte pixels takes 3 bytes, where GL's
    // default of 4 would step by 4.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // x and y from 0 to 1 span the viewport, so (0.5, 0.5) is its centre.
    glOrtho(0.0, 1.0, 0.0, 1.0, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}
