/*
 * Builds lists of coloured vertices from the reconstruction and writes them as text PLY. The
 * builders append through add, which extends positions and colours together, and the file writers
 * all end in writePointPly, where the text is formatted. Camera centres come from the matrices of
 * the global cloudResults, from bigCamTable or from the current slice's camera records, depending
 * on the picture. The last two functions write no file: one extends the result lists, the other
 * fits a linear map for one camera.
 */
#include "ply_point_writers.h"

#include <charconv>
#include <cmath>
#include <iomanip>

#include "ConsoleLine.h"
#include "debug_file.h"
#include "hsv_colour.h"
#include "invariant.h"
#include "least_squares_fits.h"
#include "lens_model.h"
#include "number_text.h"
#include "pointCloudResult.h"
#include "point_transforms.h"
#include "pose_matrices.h"
#include "reconData.h"
#include "recon_context.h"

namespace {

const Point3d kGreen{0.0, 255.0, 0.0};
const Point3d kRed{255.0, 0.0, 0.0};
const Point3d kMagenta{255.0, 0.0, 255.0};

double lengthOf(const Point3d& p) { return std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z); }

// A colour channel as the uchar property holds it: truncated, then 0 .. 255.
int channel(double value) {
    // Both bounds are tested before the cast, because converting a double outside the int range is
    // undefined; the negated form also sends NaN to 0. So -3 gives 0, 254.9 gives 254 and 300
    // gives 255.
    if (!(value > 0.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<int>(value);
}

void add(PlyPoints& out, const Point3d& p, const Point3d& colour) {
    out.points.push_back(p);
    out.colours.push_back(colour);
}

// The centre of every camera matrix of cloudResults, group by group, with
// `colourOf` of the group.
template <class Colour>
void addCameraCentres(PlyPoints& out, const Colour& colourOf) {
    const pointCloudResult& result = *cloudResults;
    for (size_t g = 0; g < result.matrices.size(); ++g) {
        const Point3d colour = colourOf(g);
        for (const Matrix<double>& m : result.matrices[g]) add(out, matrixCentre(m), colour);
    }
}

double groupStep() {
    // Four groups give a step of about 0.2 and hues from 0 to about 0.6, so the last group stays
    // one step short of 0.8.
    return static_cast<float>(0.8 / static_cast<double>(cloudResults->matrices.size()));
}

}  // namespace

bool writePointPly(const PlyPoints& vertices, const std::string& name) {
    // Extra colours are tolerated and ignored; a missing one would be read past the end of the
    // list.
    INVARIANT(vertices.colours.size() >= vertices.points.size());
    return writeDebugFile(name, [&](ByteOutput& out) {
        out.text("ply\nformat ascii 1.0\nelement vertex " + std::to_string(vertices.points.size()) +
                 "\nproperty float x\nproperty float y\nproperty float z\n"
                 "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n");
        for (size_t i = 0; i < vertices.points.size(); ++i) {
            const Point3d& p = vertices.points[i];
            const Point3d& c = vertices.colours[i];
            // Room for three numbers with a blank each, three channels of at most 3 digits with a
            // blank each, and the newline. The clamp in channel is what keeps a colour within its
            // 3 digits.
            char* at = out.reserve(3 * (kNumberTextRoom + 1) + 3 * 4 + 1);
            for (double v : {p.x, p.y, p.z}) {
                at = put_number(at, v);
                *at++ = ' ';
            }
            for (double v : {c.x, c.y, c.z}) {
                at = std::to_chars(at, at + 3, channel(v)).ptr;
                *at++ = ' ';
            }
            *at++ = '\n';
            out.used(at);
        }
    });
}

PlyPoints testPlyVertices(const reconData& state, const Matrix<double>& T) {
    INVARIANT(state.pointColor.size() >= state.bigPointTable.size());
    const Matrix<double> inverse = invertedMatrix(T);
    PlyPoints out;
    for (const Point3d& b : transformPoints(inverse, state.bigCamTable))
        if (lengthOf(b) < 1000.0) add(out, b, kGreen);
    // The whole table is mapped before the distance test, so that i still picks the colour of the
    // same track. This relies on transformPoints returning one point per entry in the same order.
    const std::vector<Point3d> points = transformPoints(inverse, state.bigPointTable);
    for (size_t i = 0; i < points.size(); ++i)
        if (lengthOf(points[i]) < 160.0) add(out, points[i], state.pointColor[i]);
    return out;
}

Point3d groupColour(float hue) {
    const float in[3] = {1.0f, hue, 1.0f};
    float rgb[3] = {0.0f, 0.0f, 0.0f};
    hsvToRgb(in, rgb);
    // Adding 1 makes the colours pale: (1, 0, 0) becomes (2, 1, 1) and is scaled to (255, 127.5,
    // 127.5).
    double c[3] = {rgb[0] + 1.0, rgb[1] + 1.0, rgb[2] + 1.0};
    const double largest = std::max(c[0], std::max(c[1], c[2]));
    if (largest != 0.0)
        for (double& v : c) v = v / largest * 255.0;
    return Point3d{c[0], c[1], c[2]};
}

Point3d matrixCentre(const Matrix<double>& M) {
    Matrix<double> C = invertedMatrix(M);
    // Removes the homogeneous scale, so a matrix multiplied by a constant gives the same centre.
    // An identity rotation with translation (1, 2, 3) gives the centre (-1, -2, -3).
    C *= 1.0 / C.at(3, 3);
    return Point3d{C.at(0, 3), C.at(1, 3), C.at(2, 3)};
}

PlyPoints colouredPlyVertices(const reconData& state) {
    INVARIANT(state.bigPointTableIsNCort.size() >= state.bigPointTable.size() &&
              state.pointSlice.size() >= state.bigPointTable.size());
    const double step = groupStep();
    PlyPoints out;
    for (size_t t = 0; t < state.bigPointTable.size(); ++t) {
        if (state.bigPointTableIsNCort[t] == 0) continue;
        const float hue = static_cast<float>(state.pointSlice[t] * step);
        if (lengthOf(state.bigPointTable[t]) < 1000.0)
            add(out, state.bigPointTable[t], groupColour(hue));
    }
    // Uses the same step as the points above, so a point whose pointSlice is g has the hue of the
    // cameras of group g.
    addCameraCentres(out, [step](size_t g) {
        return groupColour(static_cast<float>(static_cast<float>(g) * step));
    });
    return out;
}

bool writeColoredPly(const reconData& state, const std::string& name) {
    return writePointPly(colouredPlyVertices(state), name);
}

bool writeCameraPly(const PlyPoints& vertices, const std::string& name) {
    PlyPoints out = vertices;
    // Evens up the lists before cameras are appended; otherwise a surplus or lack of colours would
    // shift every camera's colour against its position.
    out.colours.resize(out.points.size());
    addCameraCentres(out, [](size_t) { return kMagenta; });
    return writePointPly(out, name);
}

bool writeSlicePly(reconData& state, const std::string& name) {
    INVARIANT(state.current != nullptr);
    sliceData& slice = *state.current;
    // Kept as a function because GlobRes may be replaced below, after which the count has to be
    // taken from its new size.
    auto inliers = [&] {
        return static_cast<int>(static_cast<float>(slice.GlobRes.size()) * state.inlierShare);
    };
    int n = inliers();
    if (n == 0) {
        slice.GlobRes = slice.superMedB;
        // Can be 0 again, for instance when superMedB is empty; the file then holds only bpData
        // and the cameras.
        n = inliers();
    }
    if (getDebugMode()) {
        ConsoleLine() << std::setw(15) << slice.bpData.size() << " current->bpData.size()\n";
        ConsoleLine() << std::setw(15) << slice.bpDataColor.size()
                      << " current->bpDataColor.size()\n";
    }
    INVARIANT(slice.bpDataColor.size() >= slice.bpData.size() &&
              slice.hashindices.size() >= static_cast<size_t>(n));
    PlyPoints out;
    for (size_t i = 0; i < slice.bpData.size(); ++i)
        add(out, slice.bpData[i], slice.bpDataColor[i]);
    // Entry i of GlobRes belongs to track hashindices[i], and the colours are indexed by track.
    for (int i = 0; i < n; ++i) add(out, slice.GlobRes[i], state.pointColor[slice.hashindices[i]]);
    for (const camRecord& camera : slice.cid) add(out, camera.centre, kRed);
    return writePointPly(out, name);
}

void appendResultPoints(const std::vector<Point3d>& points, const std::vector<Point3d>& colours,
                        int slice) {
    INVARIANT(colours.size() >= points.size());
    pointCloudResult& result = *cloudResults;
    // Entry i of the three lists describes one point, so they must grow together: save stores them
    // as "Points", "Colors" and "Indices", and read refuses unequal row counts.
    for (size_t i = 0; i < points.size(); ++i) {
        result.bigBpData.push_back(points[i]);
        result.bigBpDataColor.push_back(colours[i]);
        result.bigBpDataSlice.push_back(slice);
    }
}

void estimateCameraRotation(const reconData& state, const sliceData& slice,
                            const std::vector<Point3d>& points, int camera, const Point3d& centre,
                            Matrix<double>& rotation) {
    INVARIANT(camera >= 0 && static_cast<size_t>(camera) < slice.cid.size() &&
              slice.hashindices.size() >= points.size());
    const camRecord& cam = slice.cid[camera];
    std::vector<Point3d> directions, rays;
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3d& p = points[i];
        // A coordinate of exactly 0 is not a normal number either, so it drops the point in x or y
        // but not in z.
        if (!std::isnormal(p.x) || !std::isnormal(p.y) || !std::isfinite(p.z)) continue;
        const trackPoint* seen = state.observation(slice.hashindices[i], cam.imageIndex);
        if (seen == nullptr || !(seen->x > -2000.0f)) continue;
        const Point2f xy = distortPoint(Point2f{seen->x, seen->y});
        // Tested again after the mapping; the negated form also drops NaN.
        if (!(xy.x > -2000.0f)) continue;
        const float u = (xy.x - cam.cx) * cam.sx;
        const float v = (xy.y - cam.cy) * cam.sy;
        const double w = std::sqrt(static_cast<double>(u) * u + static_cast<double>(v) * v + 1.0);
        // The ray is (u, v, -1) made unit length, so an observation at the principal point gives
        // (0, 0, -1). From here on there is no way to skip the point: rays and directions each get
        // exactly one entry, which keeps them paired for the fit.
        rays.push_back(w > 0.0 ? Point3d{u / w, v / w, -1.0 / w} : Point3d{});
        const Point3d d{p.x - centre.x, p.y - centre.y, p.z - centre.z};
        const double length = lengthOf(d);
        // A point at the centre itself has no direction; it enters as the zero vector instead of
        // dividing by zero.
        directions.push_back(length != 0.0 ? Point3d{d.x / length, d.y / length, d.z / length}
                                           : Point3d{});
    }
    fitLinear3D(directions, rays, rotation);
}
