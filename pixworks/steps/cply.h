#pragma once

#include <cstdint>
#include <string>

#include "CPUBase.h"
#include "err.h"
#include "mesh_item.h"

// Step "cply": writes the mesh ("tria") or point cloud ("pns") of each data
// item into the file "export"."name", whose extension selects the kind, and
// passes every item on unchanged. The kind comes from case-exact texts
// anywhere in the name, tested in the order ".ply"/".PLY" (ASCII PLY),
// ".flt"/".FLT" (OpenFlight), ".obj"/".OBJ" (textured OBJ), ".stl"/".STL"
// (binary STL), the last match winning (scan.stl.ply is STL); a name with
// none of them writes nothing. A textured OBJ is the file set of
// writeTexturedObj (textured_obj.h): the mesh under the name, its material
// file and its JPEG atlas beside it. A point cloud is written only as PLY; a mesh
// beside a point cloud wins. Each qualifying item rewrites the file.
//
// The members of an item are checked (mesh_item.h) before a file is
// touched; a bad member throws a text naming the step and the member, and
// the item goes no further. A file that cannot be opened or written is
// reported with its name and the item still passes on (the run then ends
// with a failure); so are patches that do not fit in the atlas. The step
// adds no time. Its timing line names "CPUBase".
class CpuPly : public CPUBase {
public:
    // "export"."name" is required ("[export] not found" without it); an
    // empty one becomes "out.ply". "export_obj"."image_width" defaults to
    // 2048, also when it cannot be read; for a textured OBJ name a width
    // outside 8 to 16384 is refused.
    void init(psv& header) override;
    void putData(psv& item) override;

private:
    enum Kind : int32_t { kNone = 0, kPly = 1, kOpenFlight = 2, kTexturedObj = 3, kStl = 4 };

    static Kind kindOf(const std::string& name);
    // Writes `mesh` in the configured kind.
    void writeMesh(const TriangleMesh& mesh);
    // Runs `write`; a failure it throws is reported, after the step's name,
    // and the stream goes on.
    template <class Write>
    static void reportingFailure(const Write& write) {
        try {
            try {
                write();
            } catch (const char* text) {
                // `text` may live in err's buffer: copied before err writes it.
                err("%s", ("cply: " + std::string(text)).c_str());
            }
        } catch (const char*) {
            goOnAfterFailure();
        }
    }

    std::string exportName;
    Kind kind = kNone;
    // The atlas side of the textured OBJ kind ("export_obj"."image_width").
    int32_t atlasSide = 2048;
};
