#pragma once

#include <GL/gl.h>

#include <memory>
#include <vector>

class Texture;
class gpuProgram;

// `count` equal GPU textures of one data-format code and size, plus the spare,
// the other half of a ping-pong pair: a pass renders textures[0] into `spare`
// and the two are swapped (std::swap of the pointers moves ownership). Owns
// its textures; `copyProgram` is the copy program of the calling thread's GPU
// context at construction (null without one), not owned. Made, used and
// destroyed on the thread of that context.
class TextureArray {
public:
    // Resets the 2D render state, then makes the textures in order and the
    // spare last; a code outside 1..18 makes none. A count below 0 is a broken
    // invariant of the caller. Takes count + 1 pool handles.
    TextureArray(int width, int height, int count, int code);
    // Deletes the textures in order, then the spare.
    ~TextureArray();
    TextureArray(const TextureArray&) = delete;
    TextureArray& operator=(const TextureArray&) = delete;

    // The ping-pong step after a pass into `spare`: exchanges `spare` and
    // textures[slot], makes the new spare the calling thread's render target
    // and binds textures[slot] (now the pass result) on unit 0. Throws
    // "getGPU(): ..." on a thread without a GPU context; a slot outside the
    // array is a broken invariant of the caller.
    void swap(int slot);
    // Reads the whole image of textures[slot] into `buffer` (glGetTexImage in
    // the texture's pixel format and `type`, rows tightly packed from the
    // first row on): width x height pixels of the format's channels, so
    // `buffer` must hold that many values of `type`. With no pass since the
    // upload it gives the uploaded data. Binds the texture on unit 0 first;
    // a GL error afterwards is thrown (checkGLError); throws "getGPU(): ..."
    // without a context, and a slot outside the array is a broken invariant.
    void readBack(void* buffer, GLenum type, int slot = 0);

    gpuProgram* copyProgram = nullptr;
    std::unique_ptr<Texture> spare;
    std::vector<std::unique_ptr<Texture>> textures;
    int count = 0;
    int code = 0;
    int width = 0;
    int height = 0;
};
