/*
 * Converts between Struct values and the plain vectors of a triangle mesh or a coloured point
 * cloud. On the way in, each member is checked for type and shape, then its row count is compared
 * with that of its partner, and float values are scanned before they are copied; vertex indices
 * are checked after the copy. The first failed check ends in refuse, which does not return. On the
 * way out, the vectors are wrapped as 3 x rows x 1 arrays and declared under the member names the
 * readers look for.
 */
#include "mesh_item.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FrameShape.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "psv.h"

namespace {

// Callers go on without an else branch after a failed check, so this must not return, and that
// rests on err not returning. The text is passed through "%s" so that a percent sign in a member
// name is not read as a format.
[[noreturn]] void refuse(const char* step, const std::string& member, const std::string& rule) {
    err("%s", (std::string(step) + ": [" + member + "] " + rule).c_str());
}

// The triple array `key` of `group`: an Array of `element`, 3 x rows x 1.
const cArray& triple_array(const psv& group, const char* key, eType element, const char* step,
                           const std::string& groupName) {
    // The result is a reference and not a copy, so it must not be used once the array it names is
    // gone.
    const std::string member = groupName + "." + key;
    // Tested before find, because find goes through rNs, whose type error would not name the step
    // or the group.
    if (group.type() != Struct) refuse(step, groupName, "is no Struct");
    psv value;
    if (!group.find(key, value)) refuse(step, member, "not found");
    if (value.type() != Array) {
        refuse(step, member,
               std::string("is ") + cNameSpace::typeName[value.type()] + ", it must be an Array");
    }
    const cArray& array = value.rCa();
    // dy is the row count and may be 0: an array without rows passes, so callers must cope with an
    // empty list.
    if (array.type != element || array.dx != 3 || array.dz != 1 || array.dy < 0) {
        refuse(step, member,
               "is " + array_shape(array) + ", it must be 3 x rows x 1 " +
                   cNameSpace::typeName[element]);
    }
    return array;
}

// Every value of rows 0 to rows - 1 of a Float triple array is finite.
// A float is not finite when its exponent bits are all set; the scan tests
// them without a branch per value, then finds the first row that fails.
void require_finite(const cArray& array, int rows, const char* step, const std::string& member) {
    // Widened before the multiplication: 800,000,000 rows give 2,400,000,000 values, more than an
    // int holds.
    const size_t count = 3 * static_cast<size_t>(rows);
    const uint32_t* bits = reinterpret_cast<const uint32_t*>(array.data);
    constexpr uint32_t kExponent = 0x7f800000u;
    uint32_t notFinite = 0;
    // 1.0f has the bits 0x3f800000, which differ from the mask after the AND and add 0; infinity,
    // 0x7f800000, equals the mask and adds 1, as does a NaN whatever its lower bits.
    for (size_t i = 0; i < count; ++i) notFinite |= (bits[i] & kExponent) == kExponent;
    if (notFinite == 0) return;
    const Point3f* triples = reinterpret_cast<const Point3f*>(array.data);
    for (int row = 0; row < rows; ++row) {
        const Point3f& p = triples[row];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) {
            refuse(step, member,
                   "row " + std::to_string(row) + " holds a value that is not finite");
        }
    }
}

// Rows 0 to rows - 1 of a Float triple array, already checked.
std::vector<Point3f> triples_of(const cArray& array, int rows) {
    std::vector<Point3f> triples(static_cast<size_t>(rows));
    // Returns before getOffset, so no address is asked of an array that has no rows.
    if (rows == 0) return triples;
    // The size follows from the rows asked for, not from the array's dy. Surplus rows are left
    // out, and rows must not exceed dy.
    std::memcpy(triples.data(), array.getOffset(0, 0, 0), triples.size() * sizeof(Point3f));
    return triples;
}

// Rows 0 to rows - 1 of a Float triple array, each value finite.
std::vector<Point3f> float_triples(const cArray& array, int rows, const char* step,
                                   const std::string& member) {
    require_finite(array, rows, step, member);
    return triples_of(array, rows);
}

// `triples` must point to `rows` packed elements of three 4-byte values. With no rows it is not
// read, so the data() of an empty vector may be null.
void declare_triples(psv& group, const char* key, eType element, const void* triples, size_t rows) {
    cArray array(element, 3, static_cast<int>(rows), 1);
    if (rows > 0)
        std::memcpy(array.getOffset(0, 0, 0), triples, static_cast<size_t>(array.sizeOf()));
    group.declare(key, array, true);
}

}  // namespace

// The copies and casts here treat a list as one packed block; padding in either type would shift
// each row after the first.
static_assert(sizeof(Point3f) == 3 * sizeof(float) && sizeof(TriangleIndex) == 3 * sizeof(int32_t),
              "a list element is one row of a triple array");

// The rows of Tricolors set the number of triangles, one colour each. With 10 colour rows, 12
// index rows give 10 triangles and the last two are ignored, while 8 index rows are refused.
TriangleMesh read_mesh(const psv& tria, const char* step) {
    const cArray& vertices = triple_array(tria, "Vertices", Float, step, "tria");
    const cArray& colours = triple_array(tria, "Tricolors", Float, step, "tria");
    const cArray& indices = triple_array(tria, "Indices", Int, step, "tria");
    if (indices.dy < colours.dy) {
        refuse(step, "tria.Indices",
               "has " + std::to_string(indices.dy) + " rows, fewer than the " +
                   std::to_string(colours.dy) + " of [tria.Tricolors]");
    }
    TriangleMesh mesh;
    mesh.vertices = float_triples(vertices, vertices.dy, step, "tria.Vertices");
    mesh.colours = float_triples(colours, colours.dy, step, "tria.Tricolors");
    mesh.triangles.resize(static_cast<size_t>(colours.dy));
    if (!mesh.triangles.empty()) {
        std::memcpy(mesh.triangles.data(), indices.getOffset(0, 0, 0),
                    mesh.triangles.size() * sizeof(TriangleIndex));
    }
    const int32_t count = vertices.dy;
    for (size_t row = 0; row < mesh.triangles.size(); ++row) {
        for (int32_t index :
             {mesh.triangles[row].i0, mesh.triangles[row].i1, mesh.triangles[row].i2}) {
            // With 4 vertices, index 3 passes and 4 is refused. Without vertices, count is 0 and
            // any triangle is refused.
            if (index < 0 || index >= count) {
                refuse(step, "tria.Indices",
                       "row " + std::to_string(row) + " names vertex " + std::to_string(index) +
                           ", outside 0 to " + std::to_string(count - 1));
            }
        }
    }
    return mesh;
}

// Copies nothing: the result points at the arrays themselves, so it can be used only as long as
// they exist. Its row count is that of Points, even when Colors has more rows.
PointCloudArrays checked_point_cloud(const psv& cloud, const char* step, const char* member) {
    const std::string name = member;
    const cArray& points = triple_array(cloud, "Points", Float, step, name);
    const cArray& colours = triple_array(cloud, "Colors", Float, step, name);
    if (colours.dy < points.dy) {
        refuse(step, name + ".Colors",
               "has " + std::to_string(colours.dy) + " rows, fewer than the " +
                   std::to_string(points.dy) + " of [" + name + ".Points]");
    }
    require_finite(points, points.dy, step, name + ".Points");
    // Scans only as many colour rows as there are points; a value that is not finite in a surplus
    // row is not refused.
    require_finite(colours, points.dy, step, name + ".Colors");
    return PointCloudArrays{&points, &colours, points.dy};
}

ColouredPoints read_point_cloud(const psv& cloud, const char* step, const char* member) {
    const PointCloudArrays arrays = checked_point_cloud(cloud, step, member);
    ColouredPoints read;
    // Both copies use the same row count, so point i and colour i belong together and the two
    // vectors are equally long.
    read.points = triples_of(*arrays.points, arrays.rows);
    read.colours = triples_of(*arrays.colours, arrays.rows);
    return read;
}

// The lists are written as given, without checks. For read_mesh to accept the result, there must
// be at least as many triangles as colours, finite floats and indices within the vertex list.
psv mesh_value(const TriangleMesh& mesh) {
    psv tria;
    tria.init(Struct);
    declare_triples(tria, "Vertices", Float, mesh.vertices.data(), mesh.vertices.size());
    declare_triples(tria, "Tricolors", Float, mesh.colours.data(), mesh.colours.size());
    declare_triples(tria, "Indices", Int, mesh.triangles.data(), mesh.triangles.size());
    return tria;
}

psv point_cloud_value(const ColouredPoints& cloud) {
    psv value;
    value.init(Struct);
    declare_triples(value, "Points", Float, cloud.points.data(), cloud.points.size());
    declare_triples(value, "Colors", Float, cloud.colours.data(), cloud.colours.size());
    return value;
}
