/*
 * Drives the ccorner5 step with generated scene frames and checks the items it passes on. The step
 * works on frames in pairs: it holds the first until a second arrives, and an end item, a new
 * header or an item without a frame makes it process a held frame alone. Each test puts a header
 * first, then items, and afterwards reads the collector in step.out, comparing pixels with the
 * source frames and checking the corner record in vert, vertAttr and verti. Further tests cover
 * refused headers and items, a failing next step and the marks drawn into the frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "ccorner5_support.h"
#include "drawing.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

// Seven frames serve the longest run; feed indexes this sequence directly, so first + count must
// not exceed 7.
const scene::SceneSequence& frames7() { return shared_scene(kW, kH, 7); }

// Puts the header, the scene frames `first` .. `first + count - 1` and, when
// `end` is set, the end item; returns standard output.
std::string feed(StepUnderTest& step, psv header, int first, int count, bool end = true) {
    return stdout_of([&] {
        step.put(header);
        for (int k = first; k < first + count; ++k) {
            // The frame goes out of scope after each pass although the step may still hold its
            // item, so feed relies on the step having taken over the pixels when putCopy returns.
            std::unique_ptr<TestFrame> frame = scene_frame(frames7().frames[k]);
            step.putCopy(frame->item());
        }
        // Without the end item the last frame of an odd count stays held and never reaches
        // step.out.
        if (end) step.putCopy(make_end());
    });
}

uint32_t handle_of(const PassedItem& p) { return static_cast<uint32_t>(p.item["handle"].rInt()); }

bool same_samples(const cArray& pixels, const scene::Frame& frame) {
    const std::vector<uint16_t> samples = frame.grey16();
    // Type and size are compared first, and the short circuit keeps memcmp from reading an array
    // of another size.
    return pixels.type == Ushort && pixels.dx == frame.width && pixels.dy == frame.height &&
           std::memcmp(pixels.data, samples.data(), samples.size() * 2) == 0;
}

// Checks the layout only, so a record with zero corners passes and callers test the counts
// themselves. The 56 bytes of a vertAttr row are the 14 floats that attribute() indexes as 0 to
// 13. A failed ASSERT leaves just this helper, not the calling test.
void expect_record_shapes(const psv& item, bool withEdges) {
    ASSERT_TRUE(item.isFound("vert"));
    ASSERT_TRUE(item.isFound("vertAttr"));
    const cArray& vert = item["vert"].rCa();
    const cArray& attr = item["vertAttr"].rCa();
    EXPECT_EQ(vert.type, Float);
    EXPECT_EQ(vert.dx, 3);
    EXPECT_EQ(vert.dz, 1);
    EXPECT_EQ(attr.type, Char);
    EXPECT_EQ(attr.dx, 56);
    EXPECT_EQ(attr.dy, vert.dy);
    EXPECT_EQ(attr.dz, 1);
    // Without edges the member must be absent, not merely empty.
    ASSERT_EQ(item.isFound("verti"), withEdges);
    if (!withEdges) return;
    const cArray& verti = item["verti"].rCa();
    EXPECT_EQ(verti.type, Int);
    EXPECT_EQ(verti.dx, 2);
    EXPECT_EQ(verti.dz, 1);
}

// Bucket 0: sides of triangles, indices below N, at most 0.5 % of the
// corners in no edge (apart from copies of an earlier corner).
void expect_triangle_edges(const psv& item) {
    const std::vector<Vertex> v = vertices_of(item);
    const auto edges = edges_of(item);
    EXPECT_EQ(edges.size() % 3, 0u);
    std::set<int> linked;
    // Edges come in threes that run a-b, b-c, c-a. At j = 5, for instance, the end of edge 5 must
    // be the start of edge 3.
    for (size_t j = 0; j < edges.size(); ++j) {
        ASSERT_GE(edges[j].first, 0);
        ASSERT_LT(edges[j].first, static_cast<int>(v.size()));
        ASSERT_LT(edges[j].second, static_cast<int>(v.size()));
        if (j % 3 == 2) {
            EXPECT_EQ(edges[j].second, edges[j - 2].first) << "a triangle's sides close";
        }
        // Taking the first index is enough, since in a closed triangle each corner starts one
        // side.
        linked.insert(edges[j].first);
    }
    int uncovered = 0;
    for (size_t k = 0; k < v.size(); ++k) {
        if (linked.count(static_cast<int>(k))) continue;
        bool copy = false;
        // Only earlier corners are searched, so the first of several coinciding corners still has
        // to be in an edge and just its later copies are excused.
        for (size_t e = 0; e < k && !copy; ++e)
            copy = std::hypot(v[e].x - v[k].x, v[e].y - v[k].y) <= 1e-3;
        uncovered += copy ? 0 : 1;
    }
    // The bound is compared as a fraction: below 200 corners no uncovered one is allowed, with 300
    // the limit is 1.5 and so one.
    EXPECT_LE(uncovered, 0.005 * v.size());
}

std::vector<int> event_sequence(const Collector& out) {
    std::vector<int> types;
    for (const PassedItem& p : out.passed) types.push_back(p.eventType);
    return types;
}

}  // namespace

// The counts cover a lone frame, a full pair, a pair with one left over and several pairs with one
// left over. Each run's corners are kept by count, so that the same frame can be compared across
// runs.
TEST(CornerStep, ForwardsEveryItemInOrderInItsTextureWithItsOwnRecord) {
    std::map<int, std::vector<std::vector<Vertex>>> runs;
    for (int count : {1, 2, 3, 7}) {
        SCOPED_TRACE(std::to_string(count) + " frames");
        StepUnderTest step(pixworks(), "ccorner5");
        feed(step, corner_header(kW, kH), 0, count);
        ASSERT_EQ(step.out.count(CT_HEADER), 1);
        ASSERT_EQ(step.out.count(CT_END), 1);
        EXPECT_EQ(step.out.passed.back().eventType, CT_END);
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(static_cast<int>(data.size()), count) << "no item is lost";
        std::set<uint32_t> handles;
        for (int k = 0; k < count; ++k) {
            SCOPED_TRACE("item " + std::to_string(k));
            const PassedItem& p = *data[k];
            // The handles come round again after two items, so this comparison needs the pixels as
            // they were when the item was passed.
            EXPECT_TRUE(same_samples(p.pixels, frames7().frames[k]))
                << "the item's texture holds its own frame";
            handles.insert(handle_of(p));
            // The two frames of a pair are in work together and must sit in different textures.
            if (k % 2 == 1) {
                EXPECT_NE(handle_of(p), handle_of(*data[k - 1]));
            }
            if (k >= 2) {
                // The pairs reuse the textures in the same order: items 0, 2, 4 and 6 share one
                // handle, items 1, 3 and 5 the other.
                EXPECT_EQ(handle_of(p), handle_of(*data[k - 2]));
            }
            expect_record_shapes(p.item, true);
            expect_triangle_edges(p.item);
            EXPECT_GT(vertices_of(p.item).size(), 100u);
            runs[count].push_back(vertices_of(p.item));
        }
        EXPECT_LE(handles.size(), 2u) << "one of the step's two textures";
    }
    // A frame's corners do not depend on its partner, nor on being held alone.
    for (int k = 0; k < 3; ++k) {
        // Frame 2 is the telling one: the end item flushes it alone in the run of three, while in
        // the run of seven it is paired with frame 3. Its coordinates must be exactly equal,
        // without a tolerance.
        ASSERT_EQ(runs[3][k].size(), runs[7][k].size());
        for (size_t i = 0; i < runs[3][k].size(); ++i) {
            EXPECT_EQ(runs[3][k][i].x, runs[7][k][i].x);
            EXPECT_EQ(runs[3][k][i].y, runs[7][k][i].y);
        }
    }
    // Frame 0 alone against frame 0 paired with frame 1; here just the number of corners is
    // compared.
    EXPECT_EQ(runs[1][0].size(), runs[7][0].size());
}

TEST(CornerStep, HeaderMidStreamFirstPassesTheHeldItem) {
    StepUnderTest step(pixworks(), "ccorner5");
    // No end item follows, so frames 0 and 1 leave as a pair and frame 2 is still held when the
    // second header arrives.
    feed(step, corner_header(kW, kH), 0, 3, false);
    feed(step, corner_header(kW, kH), 3, 2);
    // The third CT_DATA stands before the second CT_HEADER: the held frame belongs to the old
    // stream and must leave before the new one is announced.
    EXPECT_EQ(event_sequence(step.out), (std::vector<int>{CT_HEADER, CT_DATA, CT_DATA, CT_DATA,
                                                          CT_HEADER, CT_DATA, CT_DATA, CT_END}));
    const auto data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(same_samples(data[k]->pixels, frames7().frames[k]));
        EXPECT_GT(vertices_of(data[k]->item).size(), 100u);
    }
}

TEST(CornerStep, EveryMeasureAndAttributeVariantGivesAWellFormedRecord) {
    for (int measure = 0; measure < 6; ++measure) {
        for (int fastAttr : {0, 1}) {
            SCOPED_TRACE("measure " + std::to_string(measure) + " fastAttr " +
                         std::to_string(fastAttr));
            StepUnderTest step(pixworks(), "ccorner5");
            psv header = corner_header(kW, kH);
            set_group_int(header, "corner", "corner", measure);
            set_group_int(header, "corner", "fastAttr", fastAttr);
            feed(step, header, 0, 2);
            const auto data = step.out.ofType(CT_DATA);
            ASSERT_EQ(data.size(), 2u);
            for (const PassedItem* p : data) {
                expect_record_shapes(p->item, true);
                const int n = static_cast<int>(vertices_of(p->item).size());
                // The other measures may find few corners or none in this scene, in which case the
                // attribute checks below have nothing to run on.
                if (measure <= 1) {
                    EXPECT_GT(n, 100);
                }
                for (int k = 0; k < n; ++k) {
                    EXPECT_EQ(attribute(p->item, k, 0), 0.0f);
                    EXPECT_EQ(attribute(p->item, k, 1), 0.0f);
                    if (fastAttr != 0) {
                        // With fastAttr set, elements 2 to 13 are whole numbers in the range of a
                        // byte, though stored as floats.
                        for (int j = 2; j < 14; ++j) {
                            const float a = attribute(p->item, k, j);
                            ASSERT_TRUE(a >= 0.0f && a <= 255.0f && a == std::trunc(a))
                                << j << ": " << a;
                        }
                    } else {
                        // Without fastAttr, the seven elements 7 to 13 share a fixed sum of 0.35,
                        // or are zero in total. The tolerance absorbs float rounding in the sum.
                        float bins = 0.0f;
                        for (int j = 7; j < 14; ++j) bins += attribute(p->item, k, j);
                        EXPECT_TRUE(std::fabs(bins - 0.35f) < 1e-4f || bins == 0.0f) << bins;
                        EXPECT_EQ(attribute(p->item, k, 4), 0.0f);
                    }
                }
            }
        }
    }
}

TEST(CornerStep, BucketsChooseTheGraph) {
    struct Case {
        const char* name;
        int bucket;
    } cases[] = {{"no edges", 1}, {"grid pairs", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "ccorner5");
        psv header = corner_header(kW, kH);
        set_group_int(header, "corner", "bucket", c.bucket);
        feed(step, header, 0, 2);
        for (const PassedItem* p : step.out.ofType(CT_DATA)) {
            expect_record_shapes(p->item, c.bucket != 1);
            // There is no verti to read for bucket 1, so the edge checks must be skipped.
            if (c.bucket == 1) continue;
            const auto edges = edges_of(p->item);
            ASSERT_FALSE(edges.empty());
            // Sorting is checked first because adjacent_find sees only neighbouring duplicates; in
            // a sorted list equal pairs are neighbours.
            EXPECT_TRUE(std::is_sorted(edges.begin(), edges.end()));
            EXPECT_EQ(std::adjacent_find(edges.begin(), edges.end()), edges.end());
            // With the lower index first, an edge cannot join a corner to itself, nor appear again
            // reversed, as (3, 7) and (7, 3) would.
            for (const auto& e : edges) EXPECT_LT(e.first, e.second);
        }
    }
}

TEST(CornerStep, SetUpRefusesValuesThatBreakTheDetection) {
    // Each case breaks one value of an otherwise usable header. A null group means that the size
    // or format is the broken part, and named is the text the error must contain. For the density
    // case, 640 x 52 = 33280 marks exceed the signed 16-bit limit of 32767.
    struct Case {
        const char* name;
        int width, height;
        const char* format;
        const char* group;
        const char* key;
        int value;
        const char* named;
    } cases[] = {
        {"no width", 0, 240, "CPU::u_1x16", nullptr, nullptr, 0, "[dataX]"},
        {"no height", 320, 0, "CPU::u_1x16", nullptr, nullptr, 0, "[dataY]"},
        {"negative response passes", 320, 240, "CPU::u_1x16", "corner", "lowPass2", -1,
         "[corner.lowPass2]"},
        {"frame passes above 64", 320, 240, "CPU::u_1x16", "corner", "lowPass1", 65,
         "[corner.lowPass1] is 65, it must lie in 0 to 64"},
        {"response passes above 64", 320, 240, "CPU::u_1x16", "corner", "lowPass2", 1000000000,
         "[corner.lowPass2] is 1000000000, it must lie in 0 to 64"},
        {"marks overflow 16 bits", 640, 480, "CPU::u_1x16", "corner", "density", 52,
         "[corner.density]"},
        {"float frames", 320, 240, "CPU::f_1x32", nullptr, nullptr, 0, "[dataFormat]"},
        {"RGB frames", 320, 240, "CPU::u_1x8", nullptr, nullptr, 0, "[dataFormat]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepUnderTest step(pixworks(), "ccorner5");
        psv header = corner_header(c.width, c.height, c.format);
        if (c.group != nullptr) set_group_int(header, c.group, c.key, c.value);
        const std::string text = thrown_by([&] { step.put(header); });
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
        // The refused header must not reach the next step either.
        EXPECT_EQ(step.out.passed.size(), 0u);
        // Never set up: a data item is refused, not processed.
        TestFrame frame(fmt::u_1x16, 8, 8);
        EXPECT_NE(thrown_by([&] { step.putCopy(frame.item()); }), "");
    }
    // A header without the cpu_base group fails with exactly this message, before any value of the
    // corner group matters.
    StepUnderTest step(pixworks(), "ccorner5");
    psv header = make_header(kW, kH, "CPU::u_1x16");
    EXPECT_EQ(thrown_by([&] { step.put(header); }), "[cpu_base] not found");
    // 640 x 51 = 32640 marks still fit; density 0 falls back to 4.
    for (int density : {51, 0, -5}) {
        StepUnderTest fits(pixworks(), "ccorner5");
        psv ok = corner_header(640, 480);
        set_group_int(ok, "corner", "density", density);
        // The capture sits inside thrown_by and just keeps the set-up lines off the console; its
        // text is dropped. An empty message means that nothing was thrown.
        EXPECT_EQ(thrown_by([&] { stdout_of([&] { fits.put(ok); }); }), "");
    }
}

TEST(CornerStep, MissingFormatIsMarkedOnceAndTakes16BitFrames) {
    // The cast gives both elements the same type; a bare nullptr beside a string literal would not
    // let the loop deduce its list.
    for (const char* format : {static_cast<const char*>(nullptr), "CPU::no_such_format"}) {
        SCOPED_TRACE(format ? format : "none");
        StepUnderTest step(pixworks(), "ccorner5");
        feed(step, corner_header(kW, kH, format), 0, 2);
        // The header still goes through, but with its event type changed: CT_NOFORMAT takes the
        // place of CT_HEADER.
        EXPECT_EQ(step.out.count(CT_NOFORMAT), 1);
        EXPECT_EQ(step.out.count(CT_HEADER), 0);
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        EXPECT_EQ(data[0]->pixels.type, Ushort);
    }
}

TEST(CornerStep, BadItemsAreErrorsOfTheirOwnAndTheHeldItemStays) {
    StepUnderTest step(pixworks(), "ccorner5");
    std::string output = stdout_of([&] { step.putCopy(corner_header(kW, kH)); });
    TestFrame wrongSize(fmt::u_1x16, kW / 2, kH);
    TestFrame wrongType(fmt::f_1x32, kW, kH);
    // This item carries its pixels in the data member and has no handle, so it is refused for the
    // missing handle before its size could matter.
    psv inlineFrame = make_item(CT_DATA);
    inlineFrame.declare("data", wrongSize.pixels(), true);
    std::unique_ptr<TestFrame> f0 = scene_frame(frames7().frames[0]);
    std::unique_ptr<TestFrame> f1 = scene_frame(frames7().frames[1]);
    // The three bad items come first while nothing is held; the wrong size is tried again below
    // with f0 waiting, when a careless failure could lose or spoil the held frame.
    EXPECT_NE(thrown_by([&] { step.putCopy(wrongSize.item()); }), "");
    EXPECT_NE(thrown_by([&] { step.putCopy(wrongType.item()); }), "");
    EXPECT_EQ(thrown_by([&] { step.put(inlineFrame); }), "ccorner5: [handle] not found");
    output = stdout_of([&] { step.putCopy(f0->item()); });
    EXPECT_NE(thrown_by([&] { step.putCopy(wrongSize.item()); }), "") << "a bad second item";
    // Had the exchange taken place, the handle would now hold an array of the step's full width.
    EXPECT_EQ(wrongSize.pixels().dx, kW / 2) << "nothing was exchanged";
    output = stdout_of([&] {
        step.putCopy(f1->item());
        step.putCopy(make_end());
    });
    const auto data = step.out.ofType(CT_DATA);
    // Exactly the two good frames come out, so the refused item neither became f0's partner nor
    // was passed on.
    ASSERT_EQ(data.size(), 2u);
    EXPECT_TRUE(same_samples(data[0]->pixels, frames7().frames[0]));
    EXPECT_TRUE(same_samples(data[1]->pixels, frames7().frames[1]));
}

// An item without a frame (a drained point record) overtakes nothing: the
// held frame is processed alone and leaves first, and the item passes as it
// came; the frames after it pair up again.
TEST(CornerStep, AnItemWithoutAFrameLeavesAfterTheHeldOne) {
    StepUnderTest step(pixworks(), "ccorner5");
    // The frames are kept here until the test ends, so they outlive any item the step holds.
    std::vector<std::unique_ptr<TestFrame>> frames;
    for (int k = 0; k < 3; ++k) frames.push_back(scene_frame(frames7().frames[k]));
    psv noFrame = make_item(CT_DATA);
    noFrame.declare("status", std::string("drained"), true);
    stdout_of([&] {
        step.putCopy(corner_header(kW, kH));
        step.putCopy(frames[0]->item());
        step.put(noFrame);
        step.putCopy(frames[1]->item());
        step.putCopy(frames[2]->item());
    });
    const auto data = step.out.ofType(CT_DATA);
    // No end item is sent, so all four must already be out: frame 0 flushed by the item without a
    // frame, that item itself, then frames 1 and 2 as a new pair.
    ASSERT_EQ(data.size(), 4u);
    EXPECT_TRUE(same_samples(data[0]->pixels, frames7().frames[0]));
    EXPECT_TRUE(data[0]->item.isFound("vert"));
    // Two members are what it came with, so no vert, vertAttr or verti was added.
    EXPECT_EQ(data[1]->item.rNs().size(), 2u) << "the item passes unchanged";
    EXPECT_EQ(data[1]->item["status"].rString(), "drained");
    EXPECT_TRUE(same_samples(data[2]->pixels, frames7().frames[1]));
    EXPECT_TRUE(same_samples(data[3]->pixels, frames7().frames[2]));
}

TEST(CornerStep, PendingStaysConsistentWhenTheNextStepThrows) {
    StepUnderTest step(pixworks(), "ccorner5");
    stdout_of([&] { step.putCopy(corner_header(kW, kH)); });
    bool failOnce = true;
    // The hook fails the first data item and lets later ones through. It refers to failOnce, which
    // therefore has to live as long as items are put.
    step.out.onItem = [&failOnce](psv& item) {
        if (event_type(item) == CT_DATA && failOnce) {
            failOnce = false;
            throw "next step failed";
        }
    };
    std::vector<std::unique_ptr<TestFrame>> frames;
    for (int k = 0; k < 4; ++k) frames.push_back(scene_frame(frames7().frames[k]));
    std::string failure;
    stdout_of([&] {
        step.putCopy(frames[0]->item());
        // Frame 0 is merely held by the put before, so the error surfaces here, when frame 1
        // completes the pair and the step passes frame 0 on.
        failure = thrown_by([&] { step.putCopy(frames[1]->item()); });
        step.putCopy(frames[2]->item());
        step.putCopy(frames[3]->item());
        step.putCopy(make_end());
    });
    EXPECT_EQ(failure, "next step failed");
    const auto data = step.out.ofType(CT_DATA);
    // Frames 0 and 1 are both gone. If frame 1 were still held, frame 2 would become its partner
    // and more than two items would come out.
    ASSERT_EQ(data.size(), 2u) << "the pair after the failure goes through";
    EXPECT_TRUE(same_samples(data[0]->pixels, frames7().frames[2]));
    EXPECT_TRUE(same_samples(data[1]->pixels, frames7().frames[3]));
}

TEST(CornerStep, FailedFrameGetsAnEmptyRecordReplacingOldMembers) {
    for (int bucket : {0, 1}) {
        SCOPED_TRACE("bucket " + std::to_string(bucket));
        StepUnderTest step(pixworks(), "ccorner5");
        psv header = corner_header(64, 64);
        set_group_int(header, "corner", "bucket", bucket);
        TestFrame blank(fmt::u_1x16, 64, 64);
        // A uniform frame has no corners, so the step has to produce an empty record.
        blank.fill<uint16_t>([](int, int) { return 30000; });
        const std::string output = stdout_of([&] {
            step.put(header);
            psv item = blank.item();
            // The item arrives with five corners and nine edges from elsewhere. Left in place,
            // they would look like the result for this frame.
            item.declare("vert", cArray(Float, 3, 5, 1), true);
            item.declare("vertAttr", cArray(Char, 56, 5, 1), true);
            item.declare("verti", cArray(Int, 2, 9, 1), true);
            step.put(item);
            step.putCopy(make_end());
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 1u);
        // For bucket 1 the old verti has to be removed, because no new one replaces it.
        expect_record_shapes(data[0]->item, bucket != 1);
        EXPECT_EQ(data[0]->item["vert"].rCa().dy, 0);
        EXPECT_EQ(data[0]->item["vertAttr"].rCa().dy, 0);
        // Building triangles fails without corners, and the step reports that in its output and
        // still passes the frame. Bucket 1 builds no edges, so no message is expected there.
        if (bucket != 1) {
            EXPECT_EQ(data[0]->item["verti"].rCa().dy, 0);
            EXPECT_NE(output.find("ccorner5: frame not processed: too small\n"), std::string::npos)
                << output;
        }
    }
}

// Rebuilds the expected marks from each passed record: mode 1 draws the corners, mode 2 the edges
// as well. Any mark missing, or one belonging to the other frame of the pair, shows as a pixel
// difference.
TEST(CornerStep, MarksAreDrawnIntoTheirOwnFrameOnly) {
    for (int mode : {1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        StepUnderTest step(pixworks(), "ccorner5");
        psv header = corner_header(kW, kH);
        set_group_int(header, "corner", "mode", mode);
        feed(step, header, 0, 2);
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 2u);
        for (int t = 0; t < 2; ++t) {
            SCOPED_TRACE("frame " + std::to_string(t));
            // The marks this frame's own record calls for.
            std::vector<uint16_t> mask(static_cast<size_t>(kW) * kH, 0);
            const std::vector<Vertex> v = vertices_of(data[t]->item);
            // Positions are cut to whole pixels, not rounded: a corner at 10.9 marks column 10.
            for (const Vertex& p : v)
                setPixel(static_cast<int>(p.x), static_cast<int>(p.y), mask.data(), kW, kH, 1);
            if (mode == 2) {
                for (const auto& e : edges_of(data[t]->item)) {
                    drawLine(v[e.first].x, v[e.first].y, v[e.second].x, v[e.second].y, mask.data(),
                             kW, kH, 1);
                }
            }
            const std::vector<uint16_t> before = frames7().frames[t].grey16();
            const uint16_t* after = reinterpret_cast<const uint16_t*>(data[t]->pixels.data);
            int marked = 0;
            for (size_t i = 0; i < mask.size(); ++i) {
                if (mask[i]) {
                    // Marks have the sample value 255 in the 16-bit frame, whereas the mask uses 1
                    // just to tell marked pixels from the rest.
                    ASSERT_EQ(after[i], 255);
                    ++marked;
                } else {
                    ASSERT_EQ(after[i], before[i]) << "pixel " << i % kW << "," << i / kW;
                }
            }
            // Corners can fall on the same pixel, so fewer marks than corners is normal; half of
            // them is enough to show that drawing took place.
            EXPECT_GT(marked, static_cast<int>(v.size()) / 2);
        }
    }
}

// Unlike the blank frame above, this one yields a full record, and the item brings vert and verti
// but no vertAttr. The step must replace the first two and add the third, so that all three
// describe the same corners.
TEST(CornerStep, MembersTheItemCarriesAreReplacedTogether) {
    for (int bucket : {0, 1}) {
        SCOPED_TRACE("bucket " + std::to_string(bucket));
        StepUnderTest step(pixworks(), "ccorner5");
        psv header = corner_header(kW, kH);
        set_group_int(header, "corner", "bucket", bucket);
        std::unique_ptr<TestFrame> frame = scene_frame(frames7().frames[0]);
        stdout_of([&] {
            step.put(header);
            psv item = frame->item();
            item.declare("vert", cArray(Float, 3, 5, 1), true);
            item.declare("verti", cArray(Int, 2, 9, 1), true);
            step.put(item);
            step.putCopy(make_end());
        });
        const auto data = step.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), 1u);
        expect_record_shapes(data[0]->item, bucket != 1);
        // More than 100 rows cannot be the five that the item came with.
        EXPECT_GT(data[0]->item["vert"].rCa().dy, 100);
        if (bucket == 0) {
            // The old verti was all one size of nine rows; the new indices have to fit the new
            // corners and close into triangles.
            expect_triangle_edges(data[0]->item);
        }
    }
}
