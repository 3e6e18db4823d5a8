#pragma once

#include <cstdint>
#include <memory>

struct TextureFormat;

// A GPU texture that owns one handle of the handle pool; the pool entry holds
// its GL texture name, so items carry GPU images by handle. Made and destroyed
// on the thread of the GPU context (destruction detaches it from that
// context's render target and texture units first). The 18 classes below add
// nothing: a texture's class names its data-format code (makeTexture).
class Texture {
public:
    // Takes a pool handle and a new GL texture name for it.
    Texture();
    virtual ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The texture's GL name (the pool entry of `handle`).
    uint32_t glName() const;
    // Creates level 0: width x height of `internalFormat`, clamped wrapping,
    // `filter` both ways, content undefined; stays bound on the active unit.
    // Uses only GL 1.1, also while the GPU layer is off.
    void setup();
    // Clears one layer of a 3D texture to the clear colour.
    void clearLayer(int layer);

    uint32_t handle = 0;
    uint32_t target = 0;
    uint32_t format = 0;
    uint32_t internalFormat = 0;
    int32_t filter = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class Texture1x16 final : public Texture {};
class Texture1x32 final : public Texture {};
class Texture1x32n final : public Texture {};
class Texture4x16 final : public Texture {};
class Texture4x16n final : public Texture {};
class Texture4x32 final : public Texture {};
class Texture4x32n final : public Texture {};
class Texture_u1x16 final : public Texture {};
class Texture_u1x16n final : public Texture {};
class Texture_u1x8 final : public Texture {};
class Texture_u4x8 final : public Texture {};
class Texture2x16 final : public Texture {};
class Texture_u2x8 final : public Texture {};
class Texture_u2x16 final : public Texture {};
class Texture2x32 final : public Texture {};
class Texture_s1x16 final : public Texture {};
class Texture_s1x8 final : public Texture {};
class Texture_u4x8r final : public Texture {};

// A texture of the class of `code` with the fields of `format` and the given
// size, its image created (setup). Null for a code outside 1..18. A GL error
// during setup is thrown (while the GPU layer is on) after the texture is
// released again.
std::unique_ptr<Texture> makeTexture(int code, const TextureFormat& format, int width, int height);
