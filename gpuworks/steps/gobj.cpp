/*
 * Writes the triangle mesh of passing items as a textured OBJ set, and provides a guarded
 * rectangle fill for RGB images. init derives from the export name whether meshes are written;
 * putData acts on that for each item. fillRectChecked uses none of the step's state.
 */
#include "gobj.h"

#include <cstring>

#include "err.h"
#include "header_keys.h"
#include "mesh_item.h"
#include "ply_file.h"
#include "psv.h"
#include "textured_mesh.h"

void GpuObj::init(psv& header) {
    std::string name = setup_string(header["export"], "name", "gobj");
    if (name.empty()) name = "out.obj";
    exportName = name;
    outputKind = 0;
    // The match is not tied to the end of the name: "a.obj.bak" turns writing on, while "a.Obj"
    // does not.
    if (name.find(".obj") != std::string::npos || name.find(".OBJ") != std::string::npos)
        outputKind = 3;
    forward(header);
}

void GpuObj::putData(psv& item) {
    psv tria;
    if (outputKind == 3 && item.find("tria", tria)) {
        // Stands outside the try blocks, so a bad mesh leaves putData before forward is reached.
        const TriangleMesh mesh = read_mesh(tria, "gobj");
        try {
            // The inner handler adds the step's name and raises the text again through err; the
            // outer one catches that throw, so the item is still forwarded below.
            try {
                writeTexturedMesh(mesh.triangles, mesh.vertices, mesh.colours);
            } catch (const char* text) {
                // `text` may live in err's buffer: copied before err writes it.
                err("%s", ("gobj: " + std::string(text)).c_str());
            }
        } catch (const char*) {
            goOnAfterFailure();
        }
    }
    forward(item);
}

void fillRectChecked(uint8_t* image, int32_t width, int32_t height, const AtlasRegion& rect,
                     const float colour[3]) {
    if (rect.x < 0 || rect.y < 0) return;
    // Summed in 64 bits because x + width can pass the int32 range, for example 2147483647 + 1.
    if (rect.width < 0 || rect.height < 0 || static_cast<int64_t>(rect.x) + rect.width > width ||
        static_cast<int64_t>(rect.y) + rect.height > height) {
        err("%s", ("fillRectChecked: the rectangle of " + std::to_string(rect.width) + " x " +
                   std::to_string(rect.height) + " at (" + std::to_string(rect.x) + ", " +
                   std::to_string(rect.y) + ") leaves the " + std::to_string(width) + " x " +
                   std::to_string(height) + " image")
                      .c_str());
    }
    auto pixel = [&](int32_t x, int32_t y) {
        return image +
               (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3;
    };
    // The whole rectangle is checked before a byte is written, so a throw leaves the image as it
    // was.
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x) {
            const uint8_t* p = pixel(x, y);
            // Black counts as unpainted: a rectangle filled with 0, 0, 0 can be filled again
            // without an error.
            if ((p[0] | p[1] | p[2]) != 0) {
                err("%s", ("fillRectChecked: pixel (" + std::to_string(x) + ", " +
                           std::to_string(y) + ") is painted already")
                              .c_str());
            }
        }
    }
    // The mask wraps instead of clamping: 300 ends as 44.
    const uint8_t rgb[3] = {static_cast<uint8_t>(ply_channel(colour[0]) & 0xFF),
                            static_cast<uint8_t>(ply_channel(colour[1]) & 0xFF),
                            static_cast<uint8_t>(ply_channel(colour[2]) & 0xFF)};
    for (int32_t y = rect.y; y < rect.y + rect.height; ++y) {
        for (int32_t x = rect.x; x < rect.x + rect.width; ++x) std::memcpy(pixel(x, y), rgb, 3);
    }
}
