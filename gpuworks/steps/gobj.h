#pragma once

#include <cstdint>
#include <string>

#include "GPUBase.h"
#include "skyline_atlas.h"

// Step "gobj": writes the mesh ("tria") of each data item as the textured
// OBJ file set of writeTexturedMesh (textured_mesh.h) into the working
// directory, under its fixed names whatever the export name says, and passes
// every item on unchanged. It does no GPU work and adds no time; its timing
// line names "GPUBase".
//
// The mesh is checked (mesh_item.h) before a file is touched: a bad member
// throws a text naming the step and the member, and the item goes no
// further. Patches that do not fit and files that cannot be written are
// reported with the step's name; the item still passes on and the run then
// ends with a failure.
class GpuObj : public GPUBase {
public:
    // "export"."name" is required ("[export] not found" without it); an
    // empty one becomes "out.obj". Meshes are written when the name contains
    // ".obj" or ".OBJ" anywhere.
    void init(psv& header) override;
    void putData(psv& item) override;

private:
    std::string exportName;
    int32_t outputKind = 0;  // 3 when meshes are written
};

// Sets every pixel of `rect` in an RGB image of width x height pixels (three
// bytes a pixel, rows from the top) to `colour`, each channel truncated and
// kept to its low 8 bits. A rectangle with a negative x or y is left alone.
// Throws a text, changing nothing, when the rectangle leaves the image or
// one of its pixels is painted already (not all three bytes 0).
void fillRectChecked(uint8_t* image, int32_t width, int32_t height, const AtlasRegion& rect,
                     const float colour[3]);
