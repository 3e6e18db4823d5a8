/*
 * Sets up and resets the run's state and answers lookups of a track's observation in an image. The
 * lookups are layered: observation checks the span, seenObservation adds the seen test and the
 * lens correction, and presentObservation tests the corrected result again. Both overloads of
 * observation share one bounds check.
 */
#include "reconData.h"

#include <cmath>

#include "invariant.h"
#include "lens_model.h"
#include "pointCloudResult.h"
#include "recon_context.h"
#include "recon_keys.h"

namespace {

constexpr int kHashCount = 100000;

float inlierPercent() {
    const float percent = floatKey(iterateBlock(), "inliersPerc");
    // Written as a negated range test so that NaN is refused too.
    if (!(percent >= 0.0f && percent <= 100.0f)) throw "[inliersPerc] outside 0 to 100";
    return percent;
}

}  // namespace

reconData::reconData()
    : hashToTrack(kHashCount, -1),
      inlierShare(static_cast<float>(inlierPercent() * 0.01)),
      maxPoints(intKey(iterateBlock(), "maxPoints")),
      hashListedIn(kHashCount, -1) {}

reconData::~reconData() = default;

void reconData::clear() {
    countCameras = 0;
    trackCount = 0;
    vtable.clear();
    firstImage.clear();
    trackId.clear();
    // Keeps the table at full size, so any valid hash can still index it.
    hashToTrack.assign(kHashCount, -1);
    // cloudResults may be null here, in which case there are no names to empty.
    if (cloudResults != nullptr) cloudResults->filenames.clear();
}

const trackPoint* reconData::observation(int t, int image) const {
    INVARIANT(t >= 0 && t < static_cast<int>(vtable.size()));
    const std::vector<trackPoint>& list = vtable[t];
    // With firstImage 5 and three observations, images 5 to 7 give k = 0 to 2; image 4 gives -1
    // and image 8 gives 3, both answered with null.
    const int k = image - firstImage[t];
    if (k < 0 || k >= static_cast<int>(list.size())) return nullptr;
    return &list[k];
}

trackPoint* reconData::observation(int t, int image) {
    return const_cast<trackPoint*>(static_cast<const reconData*>(this)->observation(t, image));
}

bool reconData::seenObservation(int t, int image, Point2f& xy) const {
    const trackPoint* p = observation(t, image);
    if (p == nullptr || !isSeen(*p)) return false;
    xy = Point2f{p->x, p->y};
    // Corrected only after the seen test, which needs the raw marker value.
    if (cloudResults->correctionOn) xy = applyLensCorrection(cloudResults->correction, xy);
    return true;
}

bool reconData::presentObservation(int t, int image, Point2f& xy) const {
    // The correction can move x to the marker or below; xy has then been written although the
    // answer is false.
    return seenObservation(t, image, xy) && xy.x > kNotSeenMarker;
}

Point3d unitVector(const Point3d& p) {
    const double length = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    // The negated test also catches NaN.
    if (!(length > 0.0)) return Point3d{};
    return Point3d{p.x / length, p.y / length, p.z / length};
}
