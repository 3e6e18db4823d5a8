/*
 * Starts an empty record, setting the centre before updateIntrinsics derives the scales.
 */
#include "pointCloudResult.h"

#include "lens_model.h"

pointCloudResult::pointCloudResult(int32_t W, int32_t H) : W(W), H(H) {
    center = Point2f{static_cast<float>(W * 0.5), static_cast<float>(H * 0.5)};
    updateIntrinsics(*this);
}
