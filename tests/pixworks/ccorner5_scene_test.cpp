#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "ccorner5_support.h"

namespace {

// The detector sits about 1.1 px inside a block's corner along each axis
// (FAST's arc test and the box passes; 1.6 px on the diagonal, measured on
// an ideal square), so a corner counts as found within 3 px.
constexpr double kMatchRadius = 3.0;

struct Accuracy {
    int truth = 0;
    int found = 0;
    double median = 0.0;
};

// Visible ground-truth corners inside the step's search area (the centred
// disc and 8 pixels from the border) against the corners of the record:
// how many have a corner within kMatchRadius, and the median distance of those.
Accuracy accuracy_of(const std::vector<scene::CornerView>& views, const std::vector<Vertex>& found,
                     int width, int height) {
    Accuracy a;
    std::vector<double> errors;
    const double cx = width / 2, cy = height / 2, radius = std::max(cx - 2, cy - 2) - 8;
    for (const scene::CornerView& v : views) {
        if (!v.visible() || v.x < 8 || v.y < 8 || v.x > width - 9 || v.y > height - 9) continue;
        if ((v.x - cx) * (v.x - cx) + (v.y - cy) * (v.y - cy) > radius * radius) continue;
        ++a.truth;
        double best = 1e9;
        for (const Vertex& f : found) best = std::min(best, std::hypot(f.x - v.x, f.y - v.y));
        if (best <= kMatchRadius) {
            ++a.found;
            errors.push_back(best);
        }
    }
    if (!errors.empty()) {
        std::nth_element(errors.begin(), errors.begin() + errors.size() / 2, errors.end());
        a.median = errors[errors.size() / 2];
    }
    return a;
}

}  // namespace

TEST(CornerStepOnScene, FindsTheVisibleTextureCornersPrecisely) {
    const scene::SceneSequence& s = shared_scene(640, 480, 2);
    for (int measure : {0, 1}) {
        SCOPED_TRACE("measure " + std::to_string(measure));
        StepUnderTest step(pixworks(), "ccorner5");
        std::vector<std::unique_ptr<TestFrame>> frames;
        const std::string output = stdout_of([&] {
            psv header = corner_header(640, 480);
            set_group_int(header, "corner", "corner", measure);
            step.put(header);
            for (const scene::Frame& f : s.frames) {
                frames.push_back(scene_frame(f));
                step.putCopy(frames.back()->item());
            }
            step.putCopy(make_end());
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u) << output;
        for (size_t k = 0; k < data.size(); ++k) {
            const Accuracy a = accuracy_of(s.views[k], vertices_of(data[k]->item), 640, 480);
            ASSERT_GT(a.truth, 100);
            EXPECT_GE(a.found, 0.8 * a.truth);
            EXPECT_LT(a.median, 2.0);
        }
    }
}
