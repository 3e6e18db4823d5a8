#pragma once

#include "projection_programs.h"

class imageStore;
class pointCloudResult;
class reconData;

// The GPU depth projection of the current slice (conventions of camRecord.h):
// a plane sweep that turns the slice's sparse points into dense points seen
// from its middle camera, coloured from its picture. The sparse points (its
// bpData, or the first inliers of GlobRes) triangulated in the middle view
// give a coarse surface; along each covered pixel's ray the candidates of the
// memory budget ("gpuMemorySizeMB") are scored by the edges that a spread of
// the slice's cameras sees there (depth_sweep.h); per pixel the best one
// gives the depth, weak pixels are dropped, the depths smoothed and turned
// back into points. bpData and bpDataColor of the slice are replaced.
//
// Runs on the chain thread with the stage's GPU context current ("getGPU():
// ..." without one); the edge images of four cameras at a time are prepared
// on the state's block runner (fixed blocks), which only reads the slice,
// the store and the model. The projection keys and the preparation keys are
// read, and refused naming the key, before the first region; bpData is then
// empty. A null state or a slice without cameras does nothing. The image
// cache is trimmed before each camera. Prints the pass's lines: "
// NUM_TEXTURES", "target", "clear ok", " DZZ", "I", the timers "bp" and
// "post", and "getPixelError" for a picture read twice in vain (its edges
// count 0; points it would colour stay white).
void projectDepthGPU(ProjectionGpu& gpu, reconData* state, pointCloudResult& model,
                     imageStore& images);
