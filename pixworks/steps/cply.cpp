/*
 * Exports each item's mesh or point cloud to one file and forwards the item. init fixes the name,
 * kind and atlas side, which putData and writeMesh then use for every item.
 */
#include "cply.h"

#include "binary_stl.h"
#include "header_keys.h"
#include "mesh_item.h"
#include "openflight_writer.h"
#include "ply_file.h"
#include "psv.h"
#include "textured_obj.h"

CpuPly::Kind CpuPly::kindOf(const std::string& name) {
    Kind found = kNone;
    const struct {
        const char* lower;
        const char* upper;
        Kind kind;
    } tests[] = {{".ply", ".PLY", kPly},
                 {".flt", ".FLT", kOpenFlight},
                 {".obj", ".OBJ", kTexturedObj},
                 {".stl", ".STL", kStl}};
    // There is no break, so a later row overrides an earlier match.
    for (const auto& test : tests) {
        if (name.find(test.lower) != std::string::npos ||
            name.find(test.upper) != std::string::npos) {
            found = test.kind;
        }
    }
    return found;
}

void CpuPly::init(psv& header) {
    std::string name = setup_string(header["export"], "name", "cply");
    if (name.empty()) name = "out.ply";
    int side = lenient_int(header, "export_obj", "image_width", 2048);
    Kind found = kindOf(name);
    if (found == kTexturedObj) {
        // At the upper limit the atlas takes 16384 * 16384 * 3 = 805306368 bytes, which still fits
        // in an int32_t.
        require_within("cply", "export_obj.image_width", side, 8, 16384,
                       "the atlas is that many texels square, 3 bytes each");
    }
    // The fields are set only after the width has passed, so a refused header leaves them
    // unchanged.
    exportName = name;
    atlasSide = side;
    kind = found;
    forward(header);
}

void CpuPly::putData(psv& item) {
    psv tria;
    psv pns;
    if (item.find("tria", tria)) {
        // read_mesh runs before writeMesh enters reportingFailure, so a bad member throws out of
        // putData and skips forward. With kNone the mesh is not even read.
        if (kind != kNone) writeMesh(read_mesh(tria, "cply"));
    } else if (kind == kPly && item.find("pns", pns)) {
        ColouredPoints cloud = read_point_cloud(pns, "cply", "pns");
        reportingFailure([&] { writePlyPoints(cloud.points, cloud.colours, exportName); });
    }
    forward(item);
}

void CpuPly::writeMesh(const TriangleMesh& mesh) {
    // `kind` holds one value, so at most one of these tests writes.
    reportingFailure([&] {
        if (kind == kPly) writePlyMesh(mesh.vertices, mesh.triangles, mesh.colours, exportName);
        if (kind == kOpenFlight) {
            writeOpenFlight(as_doubles(mesh.vertices), mesh.triangles, as_doubles(mesh.colours),
                            exportName);
        }
        if (kind == kTexturedObj) {
            writeTexturedObj(mesh.vertices, mesh.triangles, mesh.colours, exportName, atlasSide);
        }
        if (kind == kStl) writeBinarySTL(mesh.vertices, mesh.triangles, mesh.colours, exportName);
    });
}
