#pragma once

#include "Matrix.h"

// Detector settings of an MSER feature map. The area limits are given in
// pixels and turned into fractions of the frame in single precision
// (pixels / n); maxAreaPixels 0 takes maxAreaFraction instead.
struct MserMapParameters {
    int delta;
    float minAreaPixels;
    float maxAreaPixels;
    double maxAreaFraction;
    double maxVariation;
    double minDiversity;
};

// The corner step's map: regions of about 9 to 1024 pixels.
extern const MserMapParameters cornerStepMserMap;
// The set of the corner-feature extraction of the edge steps.
extern const MserMapParameters edgeFeatureMserMap;

// Marks the centroid of every stable region of the frame, dark (the samples
// clamped to 0..255) and bright (255 - sample, clamped), in map: v =
// 1 / (variation + 0.1) + 2 at the centroid, v / 2 at its four direct
// neighbours, 0 elsewhere; bright marks overwrite dark ones. Centroids within
// 2 pixels of the border are not marked. map is resized to the image's
// shape. A maximum area above the whole frame is taken as the whole frame.
// Prints each pass's region count (" regions.size()") on every call.
// Throws a text for an empty image, or one too small for minAreaPixels.
void mserFeatureMap(const Matrix<short>& image, Matrix<float>& map,
                    const MserMapParameters& parameters = cornerStepMserMap);
