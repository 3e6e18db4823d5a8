#pragma once

#include <vector>

#include "Matrix.h"
#include "depth_candidates.h"
#include "depth_maps.h"
#include "projection_programs.h"
#include "vectors.h"

class pointCloudResult;

// The plane sweep of the depth projection on the GPU (conventions of
// camRecord.h). The coarse triangles are drawn in the view of the drawing
// camera (O2Text: the projection matrix times its pose) into W x H float
// targets; for every covered pixel the depth program adds, per candidate
// j, the edge value that a camera sees at the candidate's position (its
// K4 x pose, `model`, lens-mapped by corect) to the sum in channel j mod 4 of
// target texture j / 4; the last channel receives the distance from the
// drawing camera to the surface. Four candidates a draw, T draws a camera;
// the sums stay on the GPU until one read-back per texture.
//
// Made, used and destroyed on the thread of the GPU context; one sweep at a
// time per ProjectionGpu.
class DepthSweep {
public:
    // Builds the programs when needed and fits the arrays (imageTextures: 2
    // of "f_1x32", targetTextures: T of "f_4x32"); sets the state of the
    // pass: no depth test, no culling, viewport W x H, rectangle textures on
    // units 0 .. 3; clears every target to zero; the depth program becomes
    // the active one.
    DepthSweep(ProjectionGpu& gpu, int W, int H, int T);
    // Unbinds the program and the framebuffer; the arrays and programs stay.
    ~DepthSweep();
    DepthSweep(const DepthSweep&) = delete;
    DepthSweep& operator=(const DepthSweep&) = delete;

    // Adds one camera: uploads its edge image (W x H floats, row 0 at the
    // bottom) and draws the triangles (three vertices each) once per target
    // texture, seen from the drawing camera at `drawingCentre` through
    // `O2Text`, the camera's picture reached through `model`. The
    // candidates must have the T of the construction.
    void addCamera(const std::vector<float>& edges, const Matrix<float>& model,
                   const DepthCandidates& candidates, const std::vector<Point3f>& triangles,
                   const Matrix<float>& O2Text, const Point3d& drawingCentre,
                   const pointCloudResult& lens);
    // Reads each target texture back once into the maps (takeCandidateSums).
    void readSums(const DepthCandidates& candidates, DepthMaps& maps);

private:
    ProjectionGpu& gpu;
    int W;
    int H;
};

// K4 x pose in float: the 4 x 4 float identity with its upper-left 3 x 3
// replaced by K, times the camera's 4 x 4 pose converted to float.
Matrix<float> cameraModelMatrix(const Matrix<double>& K, const Matrix<double>& pose);
// A double matrix as floats, element by element.
Matrix<float> asFloatMatrix(const Matrix<double>& m);
