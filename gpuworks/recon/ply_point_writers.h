#pragma once

#include <string>
#include <vector>

#include "Matrix.h"
#include "vectors.h"

class reconData;
class sliceData;

// The reconstruction's ASCII PLY point files (debug output). Every file has
// the header "ply", "format ascii 1.0", "element vertex N", float x, y, z,
// uchar red, green, blue, "end_header", then one line per vertex: x y z in
// the stream's default text (6 significant digits) and the colour truncated
// toward zero and clamped to 0 .. 255 (the property is a uchar), each
// followed by a blank. A file that cannot be written gets a line naming it
// and false is returned. Conventions of camRecord.h; the writers read the
// state and cloudResults and change nothing unless they say so.

// Points with one colour each (red, green, blue), in list order.
struct PlyPoints {
    std::vector<Point3d> points;
    std::vector<Point3d> colours;
};

bool writePointPly(const PlyPoints& vertices, const std::string& name);

// The vertices of "tTest.ply": the camera centres of bigCamTable and then
// the track points of bigPointTable, both mapped by the inverse of T (the
// current slice's transform onto the common frame); centres nearer to the
// origin than 1000 in green, points nearer than 160 in their track colour.
PlyPoints testPlyVertices(const reconData& state, const Matrix<double>& T);

// The vertices of "bData.ply": the placed tracks (bigPointTableIsNCort not
// 0) nearer to the origin than 1000 in the colour of the stored slice that
// wrote them, then the centre of every camera matrix of cloudResults in the
// colour of its group. Group g of G has the hue g * float(0.8 / G).
PlyPoints colouredPlyVertices(const reconData& state);
bool writeColoredPly(const reconData& state, const std::string& name);

// The colour of a group hue: hsvToRgb(1, hue, 1) + 1 per channel, scaled so
// that the largest is 255 (127.5 .. 255).
Point3d groupColour(float hue);
// The centre of a world-to-camera matrix: column 3 of its inverse divided by
// the inverse's (3, 3).
Point3d matrixCentre(const Matrix<double>& M);

// Not called by the run:
// `vertices` and then the centre of every camera matrix of cloudResults in
// magenta.
bool writeCameraPly(const PlyPoints& vertices, const std::string& name);
// The current slice: bpData with bpDataColor, the first n points of GlobRes
// in their track colour (n = GlobRes size * inlier share, truncated; when
// that is 0, GlobRes becomes a copy of superMedB for good and n is taken
// again), then its cameras in red. With the debug switch on, prints the two
// bpData sizes first.
bool writeSlicePly(reconData& state, const std::string& name);
// Appends the points with their colours, and `slice` once per point, to the
// result lists of cloudResults.
void appendResultPoints(const std::vector<Point3d>& points, const std::vector<Point3d>& colours,
                        int slice);
// The 3 x 3 linear map from the unit directions (point - centre) onto the
// unit rays of camera `camera` of `slice` (its principal point and pixel
// scales), over the points i whose track hashindices[i] is seen in that
// camera's image (after distortPoint); fitLinear3D writes it into `rotation`.
// Points with an x or y that is not a normal number or a z that is not
// finite are left out.
void estimateCameraRotation(const reconData& state, const sliceData& slice,
                            const std::vector<Point3d>& points, int camera, const Point3d& centre,
                            Matrix<double>& rotation);
