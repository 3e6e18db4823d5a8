#pragma once

#include <GL/gl.h>

#include <cstdint>
#include <memory>

class GlWindow;
class Texture;
class gpuProgram;

// The OpenGL context on which the GPU work of one thread runs: a window-system
// context made current on the constructing thread (EGL on Mesa's surfaceless
// platform when the environment has WINX, else a freeglut window "viewer"),
// the fixed 2D render state, the built-in copy program and the one
// framebuffer object through which render targets are attached.
//
// Made, used and destroyed on one thread; the context holds no lock. It
// remembers the current render target, the current program and the texture
// last bound to each of the 16 units, so attaching the current target again
// does nothing. While the GPU layer is off (gpu_switch.h) no framebuffer
// object or copy program is made and the target operations do nothing.
class GpuContext {
public:
    // Makes the window and context current on this thread, prints the version
    // report, sets the render state, builds the copy program, makes the
    // framebuffer object. Throws a text naming the failing call; whatever was
    // made is released again.
    GpuContext();
    ~GpuContext();
    GpuContext(const GpuContext&) = delete;
    GpuContext& operator=(const GpuContext&) = delete;

    // Records `program` and makes it current (null: none).
    void useProgram(gpuProgram* program);
    void clearProgram();
    // Attaches `texture` (level 0) as colour attachment 0, or as the depth
    // attachment for GL_DEPTH_COMPONENT16, with the viewport at its size;
    // nothing when it is the current target already.
    void setRenderTarget(Texture* texture);
    // Binds framebuffer 0 and forgets the current target and viewport.
    void unbindFramebuffer();
    // Binds `texture` on unit 0..15; another unit is a broken invariant.
    void bindTexture(Texture* texture, int unit);
    // Attach the GL texture of a pool handle; the current target is forgotten.
    void setRenderTarget2D(uint32_t handle, int width, int height);
    void setRenderTargetRect(uint32_t handle, int width, int height);
    void setRenderTarget3D(uint32_t handle, int width, int height, int layer);
    // Called by a texture that goes: it stops being the current target (the
    // framebuffer is unbound) and a unit's record of it.
    void forgetTexture(const Texture* texture);

    // The window and its GL context; declared first, so it goes last.
    std::unique_ptr<GlWindow> window;
    Texture* currentTarget = nullptr;
    gpuProgram* currentProgram = nullptr;
    std::unique_ptr<gpuProgram> copyProgram;
    Texture* bound[16] = {};
    GLuint fbo = 0;
    int32_t viewWidth = 0;
    int32_t viewHeight = 0;
    // The GPU-object key of the thread that created it (createGPU).
    int ownerKey = 0;

private:
    void attachToFramebuffer(GLenum kind, GLenum attachment, GLuint name);
    void setViewport(int width, int height);
};

// Contexts of threads. Each thread has at most one reachable context, kept in
// the handle pool's GPU-object table under a key of the thread, so that every
// library of the process finds it; key 0 holds the context created last.

// Makes a new context on the calling thread; it becomes the thread's context
// and the one under key 0. A failure is thrown and changes neither.
GpuContext* createGPU();
// The calling thread's context; null when it has none.
GpuContext* getGPU();
// The calling thread's context; throws "getGPU(): no GPU context on this
// thread" when it has none.
GpuContext& requireGPU();
// Destroys `context` (null: nothing) on the calling thread, which must be its
// creator; it leaves its thread's key and key 0 when they hold it. The thread
// has no current GL context afterwards. A context still current on another
// thread is only let go: its GL objects end with that thread's use of it.
void destroyGPU(GpuContext* context);
// Destroys the calling thread's context.
void destroyGPU();

// Sets the fixed 2D render state of every full-screen pass.
void setupGpgpuState();
