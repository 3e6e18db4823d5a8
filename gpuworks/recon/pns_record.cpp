// pointCloudResult::save and read: the record as the "pns" name space that
// the mesh export, the viewer and later runs read. Members, types and shapes:
//   "W", "H" Int; "aspect", "DF_ANGLE", "center_x", "center_y",
//   "correction_k0", "correction_k1" Float (K2 is not stored);
//   "Points", "Colors" Float (3, n, 1); "Indices" Int (n, 1, 1);
//   "filenames" StructArray of { String "string" };
//   "matrices" StructArray of { Int "matind" (c, 1, 1),
//                               Double "matValue" (16, c, 1), matrix j row-major in column j }.
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "FrameShape.h"
#include "Stopwatch.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "err.h"
#include "invariant.h"
#include "lens_model.h"
#include "mesh_item.h"
#include "pointCloudResult.h"
#include "psv.h"

// assignTriples and declareTriples walk a list of points as one flat run of x, y, z. Padding or a
// further member in Point3d would shift every value after the first point.
static_assert(sizeof(Point3d) == 3 * sizeof(double), "a point list is an array of doubles");

namespace {

const char* const kReader = "pointCloudResult::read";
// The inverse lens fit samples one radius per pixel of the principal point's
// distance from the origin: a bound on the centre bounds that loop.
constexpr float kCentreLimit = 65536.0f;

[[noreturn]] void refuse(const std::string& member, const std::string& rule) {
    // The checks that call this go straight on to use the value they tested, so control must not
    // come back from here. The text is passed as an argument of "%s", so a percent sign in it is
    // not taken as a format.
    err("%s", (std::string(kReader) + ": [pns." + member + "] " + rule).c_str());
}

// Looks up `key` in its own group, while `path` is the full name for the message, such as
// "matrices.2.matind". Checking the type here lets callers use the matching accessor on the result
// directly.
psv requiredMember(const psv& group, const char* key, eType type, const std::string& path) {
    psv value;
    if (!group.find(key, value)) refuse(path, "not found");
    if (value.type() != type) {
        refuse(path, std::string("is ") + cNameSpace::typeName[value.type()] + ", it must be " +
                         cNameSpace::typeName[type]);
    }
    return value;
}

int32_t sideOf(const psv& pns, const char* key) {
    const int32_t side = requiredMember(pns, key, Int, key).rInt();
    // The message spells out the upper bound, so it has to be changed together with kMaxSide.
    if (side < 0 || side > FrameShape::kMaxSide)
        refuse(key, "is " + std::to_string(side) + ", it must lie in 0 to 16384");
    return side;
}

float finiteFloat(const psv& pns, const char* key) {
    // The stored type must be Float exactly: an Int member is refused, not converted.
    const float value = requiredMember(pns, key, Float, key).rFloat();
    if (!std::isfinite(value)) refuse(key, "is " + std::to_string(value) + ", it must be finite");
    return value;
}

float centreCoordinate(const psv& pns, const char* key) {
    const float value = finiteFloat(pns, key);
    if (!(std::fabs(value) <= kCentreLimit))
        refuse(key, "is " + std::to_string(value) + ", it must lie in -65536 to 65536");
    return value;
}

// The array `key` of `group`, of `element` and exactly dx x dy x 1.
const cArray& shapedArray(const psv& group, const char* key, eType element, int dx, int dy,
                          const std::string& path) {
    const psv value = requiredMember(group, key, Array, path);
    const cArray& array = value.rCa();
    if (array.type != element || array.dx != dx || array.dy != dy || array.dz != 1) {
        refuse(path, "is " + array_shape(array) + ", it must be " + std::to_string(dx) + " x " +
                         std::to_string(dy) + " x 1 " + cNameSpace::typeName[element]);
    }
    // The array lives as long as the group holds it.
    return array;
}

// The list of `rows` float triples, as doubles, into the capacity `list` has.
void assignTriples(std::vector<Point3d>& list, const float* triples, int rows) {
    // Every element is overwritten below, so the old contents do not matter. Widening float to
    // double is exact.
    list.resize(static_cast<size_t>(rows));
    double* out = reinterpret_cast<double*>(list.data());
    for (size_t i = 0; i < 3 * static_cast<size_t>(rows); ++i) out[i] = triples[i];
}

// Everything "pns" holds, read and checked before the record changes.
struct PnsContent {
    int32_t W = 0;
    int32_t H = 0;
    float aspect = 1.0f;
    float angle = 0.0f;
    Point2f center;
    double K0 = 0.0;
    double K1 = 0.0;
    // The rows of "Points" and "Colors", checked, as the pns holds them.
    const float* points = nullptr;
    // Both pointers borrow from the pns, which must therefore stay alive and unchanged while this
    // content is in use; read copies the triples before it returns. The lists below are owned here
    // and can be moved into the record.
    const float* colours = nullptr;
    int rows = 0;
    // One entry per row of "Points".
    std::vector<int32_t> slices;
    std::vector<std::string> names;
    std::vector<std::vector<Matrix<double>>> matrices;
    // Parallel to matrices: matind[g][j] is the index in names of the image that matrices[g][j]
    // belongs to.
    std::vector<std::vector<int32_t>> matind;
};

// Has to run before readMatrices, which checks its image indices against the number of names
// collected here.
void readNames(const psv& pns, PnsContent& c) {
    const psv list = requiredMember(pns, "filenames", StructArray, "filenames");
    const cNameSpaceArray& elements = list.rNsa();
    c.names.reserve(elements.size());
    for (size_t i = 0; i < elements.size(); ++i) {
        const std::string path = "filenames." + std::to_string(i);
        if (elements[i].type() != Struct) refuse(path, "is no Struct");
        c.names.push_back(
            requiredMember(elements[i], "string", String, path + ".string").rString());
    }
}

// Reads each group in two steps: "matind" sets the number of cameras, and "matValue" must then
// have exactly that many columns. Both lists of a group are completed and checked before either is
// added to the content, so the outer lists stay equally long.
void readMatrices(const psv& pns, PnsContent& c) {
    const psv list = requiredMember(pns, "matrices", StructArray, "matrices");
    const cNameSpaceArray& groups = list.rNsa();
    for (size_t g = 0; g < groups.size(); ++g) {
        const std::string path = "matrices." + std::to_string(g);
        const psv& group = groups[g];
        if (group.type() != Struct) refuse(path, "is no Struct");
        const psv indexValue = requiredMember(group, "matind", Array, path + ".matind");
        const cArray& index = indexValue.rCa();
        // Only dx is left open, as it is the count: a group with 3 cameras needs a "matind" of 3 x
        // 1 x 1 and a "matValue" of 16 x 3 x 1.
        if (index.type != Int || index.dy != 1 || index.dz != 1)
            refuse(path + ".matind", "is " + array_shape(index) + ", it must be count x 1 x 1 Int");
        const int count = index.dx;
        const cArray& values =
            shapedArray(group, "matValue", Double, 16, count, path + ".matValue");
        const int32_t* images = reinterpret_cast<const int32_t*>(index.data);
        std::vector<int32_t> imagesOfGroup(images, images + count);
        for (int j = 0; j < count; ++j) {
            // With 5 file names the valid entries are 0 to 4. The same image may occur more than
            // once; nothing here refuses duplicates.
            if (imagesOfGroup[j] < 0 || static_cast<size_t>(imagesOfGroup[j]) >= c.names.size()) {
                refuse(path + ".matind", "entry " + std::to_string(j) + " names image " +
                                             std::to_string(imagesOfGroup[j]) + ", outside the " +
                                             std::to_string(c.names.size()) + " file names");
            }
        }
        std::vector<Matrix<double>> matricesOfGroup;
        matricesOfGroup.reserve(static_cast<size_t>(count));
        // Column j starts at offset (0, j, 0) and holds 16 doubles in a row, with entry (r, c) at
        // place 4 r + c; the translation is thus at places 3, 7 and 11.
        for (int j = 0; j < count; ++j)
            matricesOfGroup.emplace_back(
                4, 4, reinterpret_cast<const double*>(values.getOffset(0, j, 0)));
        c.matind.push_back(std::move(imagesOfGroup));
        c.matrices.push_back(std::move(matricesOfGroup));
    }
}

// Gathers all members without touching the record. The steps depend on each other: the row count
// of the cloud fixes the shape of "Indices", and the names must be known before the matrices are
// checked.
PnsContent readContent(const psv& pns) {
    if (pns.type() != Struct) err("%s", (std::string(kReader) + ": [pns] is no Struct").c_str());
    PnsContent c;
    c.W = sideOf(pns, "W");
    c.H = sideOf(pns, "H");
    c.aspect = finiteFloat(pns, "aspect");
    c.angle = finiteFloat(pns, "DF_ANGLE");
    c.center.x = centreCoordinate(pns, "center_x");
    c.center.y = centreCoordinate(pns, "center_y");
    c.K0 = finiteFloat(pns, "correction_k0");
    c.K1 = finiteFloat(pns, "correction_k1");

    const PointCloudArrays cloud = checked_point_cloud(pns, kReader, "pns");
    const int rows = cloud.rows;
    // The rows of both arrays are later read with the one count c.rows, so a shorter "Colors"
    // would be read past its end.
    if (cloud.colours->dy != rows) {
        refuse("Colors", "has " + std::to_string(cloud.colours->dy) + " rows, it must have the " +
                             std::to_string(rows) + " of [pns.Points]");
    }
    c.points = reinterpret_cast<const float*>(cloud.points->data);
    c.colours = reinterpret_cast<const float*>(cloud.colours->data);
    c.rows = rows;
    const cArray& slices = shapedArray(pns, "Indices", Int, rows, 1, "Indices");
    const int32_t* slice = reinterpret_cast<const int32_t*>(slices.data);
    c.slices.assign(slice, slice + rows);

    readNames(pns, c);
    readMatrices(pns, c);
    return c;
}

// A Float (3, n, 1) array of the points, as new member `key` of `group`.
void declareTriples(psv& group, const char* key, const std::vector<Point3d>& points) {
    group.declare(key, cArray(Float, 3, 0, 1), true);
    cArray& array = group[key].rCa();
    // Sized in place inside the group, so the loop writes straight into the member. Narrowing to
    // float keeps about 7 significant digits, so a saved and reread point is close to the original
    // but not always equal.
    array.reinit(Float, 3, static_cast<int>(points.size()), 1);
    float* out = reinterpret_cast<float*>(array.data);
    const double* in = reinterpret_cast<const double*>(points.data());
    for (size_t i = 0; i < 3 * points.size(); ++i) out[i] = static_cast<float>(in[i]);
}

}  // namespace

void pointCloudResult::save(psv& item) const {
    Stopwatch timer("void pointCloudResult::save(psv&)");
    // Both checks come before any work, and `item` is changed only by the last statement, so a
    // refused save leaves it as it was.
    if (item.type() != Struct) throw "MustBe pnt ";
    if (item.isFound("pns")) err("[%s] already found", "pns");

    // The record is built up in this separate name space and attached to `item` once it is
    // complete.
    psv P;
    P.init(Struct);
    P.declare("W", W, true);
    P.declare("H", H, true);
    P.declare("aspect", aspect, true);
    P.declare("DF_ANGLE", DF_ANGLE, true);
    P.declare("center_x", center.x, true);
    P.declare("center_y", center.y, true);
    // The coefficients are narrowed to float because finiteFloat, which reads them back, accepts
    // only the type Float.
    P.declare("correction_k0", static_cast<float>(correction.K0), true);
    P.declare("correction_k1", static_cast<float>(correction.K1), true);

    declareTriples(P, "Points", bigBpData);
    declareTriples(P, "Colors", bigBpDataColor);
    P.declare("Indices", cArray(Int, static_cast<int>(bigBpDataSlice.size()), 1, 1), true);
    // An empty vector may return a null pointer from data(), which memcpy must not be given even
    // for zero bytes.
    if (!bigBpDataSlice.empty()) {
        std::memcpy(P["Indices"].rCa().data, bigBpDataSlice.data(),
                    bigBpDataSlice.size() * sizeof(int32_t));
    }

    cNameSpace nameTemplate;
    // The template gives each element its "string" member, which the loop below then fills in
    // place.
    nameTemplate.declare("string", std::string(), true);
    cNameSpaceArray names;
    names.reinit(nameTemplate, static_cast<int>(filenames.size()));
    P.declare("filenames", names, true);
    for (size_t i = 0; i < filenames.size(); ++i)
        P["filenames"][static_cast<int>(i)]["string"].rString() = filenames[i];

    cNameSpaceArray groups;
    // The groups start without members, because the array sizes differ from group to group and are
    // known only in the loop.
    groups.reinit(cNameSpace(), static_cast<int>(matrices.size()));
    P.declare("matrices", groups, true);
    for (size_t g = 0; g < matrices.size(); ++g) {
        psv& group = P["matrices"][static_cast<int>(g)];
        const int count = static_cast<int>(matrices[g].size());
        // The image list is read with the index of the matrix list, so the two must pair up in
        // every group.
        INVARIANT(g < matind.size() && matind[g].size() == matrices[g].size());
        group.declare("matind", cArray(Int, count, 1, 1), true);
        group.declare("matValue", cArray(Double, 16, count, 1), true);
        int32_t* images = reinterpret_cast<int32_t*>(group["matind"].rCa().data);
        const cArray& values = group["matValue"].rCa();
        for (int j = 0; j < count; ++j) {
            images[j] = matind[g][j];
            const Matrix<double>& m = matrices[g][j];
            // The copy below takes 16 doubles blindly, so another shape would read past the matrix
            // or scramble its rows.
            INVARIANT(m.rows == 4 && m.cols == 4 && m.data != nullptr);
            std::memcpy(values.getOffset(0, j, 0), m.data, 16 * sizeof(double));
        }
    }

    item.declare("pns", P.rNs(), true);
}

void pointCloudResult::read(const psv& pns) {
    Stopwatch timer("void pointCloudResult::read(psv&)");
    // Every refusal about the contents of the pns happens in this call, so a rejected pns leaves
    // the record with its former values.
    PnsContent c = readContent(pns);

    W = c.W;
    H = c.H;
    aspect = c.aspect;
    DF_ANGLE = c.angle;
    center = c.center;
    correction.K0 = c.K0;
    correction.K1 = c.K1;
    // The pns does not carry K2; without this line a value from an earlier record would be
    // combined with the new K0 and K1.
    correction.K2 = 0.0;
    correctionOn = true;
    // Follows the assignments of the sizes, aspect, angle and centre, since it is handed the
    // record as a whole.
    updateIntrinsics(*this);
    // The triples are still in the arrays of the pns and are converted here; the lists after them
    // are already owned copies and are only moved.
    assignTriples(bigBpData, c.points, c.rows);
    assignTriples(bigBpDataColor, c.colours, c.rows);
    bigBpDataSlice = std::move(c.slices);
    filenames = std::move(c.names);
    matrices = std::move(c.matrices);
    matind = std::move(c.matind);
    // The lens coefficients and centre have just changed, so an inverse fitted to the old ones no
    // longer belongs to this record. The flag is raised before inverseCalibration is called, and
    // both come after all the fields are in place.
    recomputeInverse.store(true);
    inverseCalibration(*this);
}
