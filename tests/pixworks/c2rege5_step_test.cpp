// c2rege5 through the library: frames with hand-made corners.
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "c2rege5_corners.h"
#include "handles.h"
#include "pixworks_fixture.h"

namespace {

// A complete header that the step accepts. Tests of refused set-ups start from it and change one
// key, so that nothing else can cause the refusal.
psv registration_header(const char* format = "u_1x16") {
    psv header = make_header(kWidth, kHeight, format);
    set_group_int(header, "corner", "attr", 1);
    return header;
}

// One point of an output record, gathered from the record's parallel arrays.
struct RecordPoint {
    int hash;
    int btouch;
    int mask;
    float x;
};

std::vector<RecordPoint> points_of(const psv& item) {
    std::vector<RecordPoint> points;
    const psv& record = item["nsdata"];
    // A record without tracks lacks this key, and the caller gets an empty list instead of a
    // failed lookup.
    if (!record.isFound("btouch")) return points;
    const cArray& coord = record["coord"].rCa();
    for (int i = 0; i < coord.dy; ++i) {
        // The integer arrays hold point i at the first index, while "coord" holds it at the second
        // with x as its first float. Swapping the two would read other elements.
        auto intAt = [&](const char* key) { return *reinterpret_cast<const int32_t*>(record[key].rCa().getOffset(i, 0, 0)); };
        points.push_back(RecordPoint{intAt("hash"), intAt("btouch"), intAt("mask"),
                                     *reinterpret_cast<const float*>(coord.getOffset(0, i, 0))});
    }
    return points;
}

// Each test starts with a step that has already taken a header. Feeding returns what the step
// printed, and the passed items gather in step.out.
class Registration : public testing::Test {
protected:
    void SetUp() override { start(registration_header()); }

    void start(psv header) {
        stdout_of([&] { step.put(header); });
    }

    // Item of frame f (pixels all f + 1, "filename" "f<f>") with its corners.
    psv frame_item(int f, int count = kCorners) {
        // The fixture owns the frames, so a test can look through frames[f] after feeding to see
        // which pixels the step left behind that handle.
        frames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, kWidth, kHeight));
        // Adding 1 keeps frame 0 apart from an image of zeros, so a single pixel tells which frame
        // an image holds.
        frames.back()->fill<uint16_t>([f](int, int) { return static_cast<uint16_t>(f + 1); });
        psv item = frames.back()->item();
        item.declare("vert", vert_of(f, count), true);
        item.declare("vertAttr", attr_of(count), true);
        cArray pairs(Int, 2, 2, 1);
        // Two edges as index pairs, 0 to 1 and 1 to 2, written in one go as consecutive pairs.
        const int32_t edges[] = {0, 1, 1, 2};
        std::memcpy(pairs.getOffset(0, 0, 0), edges, sizeof(edges));
        item.declare("verti", pairs, true);
        item.declare("filename", "f" + std::to_string(f), true);
        return item;
    }

    std::string feed(psv item) {
        return stdout_of([&] { step.put(item); });
    }

    std::string end() {
        return stdout_of([&] { step.putCopy(make_end()); });
    }

    StepUnderTest step{pixworks(), "c2rege5"};
    std::vector<std::unique_ptr<TestFrame>> frames;
};

}  // namespace

TEST_F(Registration, RecordsLagFourItemsAndTheEndDrainsThree) {
    constexpr int kFrames = 8;
    for (int f = 0; f < kFrames; ++f) feed(frame_item(f));
    const std::string flushed = end();
    std::vector<const PassedItem*> data = step.out.ofType(CT_DATA);
    // Eight items come from the frames and three more from the end, 11 in all.
    ASSERT_EQ(data.size(), static_cast<size_t>(kFrames + 3));
    EXPECT_EQ(step.out.passed.back().eventType, CT_END);
    std::map<int, int> hashOfCorner;
    for (size_t k = 0; k < data.size(); ++k) {
        SCOPED_TRACE(k);
        const psv& item = *&data[k]->item;
        const psv& record = item["nsdata"];
        EXPECT_EQ(record["W"].rInt(), kWidth);
        // Item k describes frame k - 4: the first four have no frame yet, and the last, item 10,
        // names f6. Frame 7 gets no record.
        EXPECT_EQ(record["filename3"].rString(), k >= 4 ? "f" + std::to_string(k - 4) : "");
        EXPECT_TRUE(record.isFound("attr") == record.isFound("btouch"));
        for (const char* removed : {"vert", "verti", "vertAttr", "transform", "filename"}) EXPECT_FALSE(item.isFound(removed)) << removed;
        // The three drained items are left out of this check on the draw image's handle.
        if (k < kFrames) {
            EXPECT_EQ(data[k]->handle, data[0]->handle) << "every item names the draw image";
        }
        const std::vector<RecordPoint> points = points_of(item);
        // Item 4 already names frame 0 but has no points, so points are expected from item 5,
        // which describes frame 1.
        if (k < 5) {
            EXPECT_TRUE(points.empty());
            continue;
        }
        // Frames 1 to kFrames - 2: every corner on its track.
        ASSERT_EQ(points.size(), static_cast<size_t>(kCorners));
        for (const RecordPoint& p : points) {
            // attr_of gave corner i the mask 1000 + i, so the mask leads back to the corner
            // whatever the order of the points.
            const int corner = p.mask - 1000;
            // emplace keeps the hash of the first sighting and returns that entry, so each later
            // frame is compared with the first one.
            auto known = hashOfCorner.emplace(corner, p.hash);
            EXPECT_EQ(known.first->second, p.hash) << "one hash along the track of corner " << corner;
            EXPECT_EQ(p.btouch, 2) << "the last frame, where the tracks end, is not emitted";
        }
    }
    EXPECT_EQ(hashOfCorner.size(), static_cast<size_t>(kCorners));
    EXPECT_NE(flushed.find("       go flush \"go flush\"\n"), std::string::npos) << flushed;
    EXPECT_NE(flushed.find("send out::"), std::string::npos);
    EXPECT_NE(flushed.find("  CpuRegE5 time = "), std::string::npos) << flushed;
    const std::string again = end();
    // The count stays at 11: the first end has emptied the history, and a further end must not
    // send the same records again.
    EXPECT_EQ(step.out.ofType(CT_DATA).size(), static_cast<size_t>(kFrames + 3)) << "a second end drains nothing";
}

TEST_F(Registration, DrawImageCarriesMarkersAndTheOldestFrameGoesBack) {
    std::vector<psv> items;
    for (int f = 0; f < 6; ++f) feed(frame_item(f));
    std::vector<const PassedItem*> data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 6u);
    // Corner 4 is the middle of the lattice, at (27.5, 22.5) in frame 0; the cast cuts this to
    // pixel (27, 22).
    const int x = static_cast<int>(corner_x(4, 0));
    const int y = static_cast<int>(corner_y(4));
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        const uint16_t centre = sample_at<uint16_t>(data[f]->pixels, static_cast<int>(corner_x(4, f)), y);
        // Frames 0 to 2 are passed unmarked and show their own fill value. From the fourth frame
        // on there is a marker at the corner, 65535 on frame 3 and 255 on frames 4 and 5.
        const uint16_t expected = f < 3 ? f + 1 : (f == 3 ? 65535 : 255);
        EXPECT_EQ(centre, expected);
        EXPECT_EQ(sample_at<uint16_t>(data[f]->pixels, 0, 0), f + 1) << "the frame itself elsewhere";
        // The handle given back holds the frame four items back (zero first).
        EXPECT_EQ(sample_at<uint16_t>(frames[f]->pixels(), x, y), f < 4 ? 0 : f - 3);
    }
}

TEST_F(Registration, BadItemsTakeTheCatchPathWithoutShiftingTheHistory) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        // Each one damages a single part of an otherwise sound item.
        void (*spoil)(psv& item);
    };
    const Case cases[] = {
        {"no vert", [](psv& item) { item.remove("vert", true); }},
        {"no vertAttr", [](psv& item) { item.remove("vertAttr", true); }},
        {"vert of 4 floats a vertex", [](psv& item) { item["vert"].rCa() = cArray(Float, 4, kCorners, 1); }},
        {"vert not finite",
         [](psv& item) { *reinterpret_cast<float*>(item["vert"].rCa().getOffset(1, 2, 0)) = std::nanf(""); }},
        {"vertAttr of another count", [](psv& item) { item["vertAttr"].rCa() = cArray(Char, 56, kCorners - 1, 1); }},
        {"vertAttr of another type", [](psv& item) { item["vertAttr"].rCa() = cArray(Int, 14, kCorners, 1); }},
        {"verti of floats", [](psv& item) { item["verti"].rCa() = cArray(Float, 2, 1, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own step with an empty history, so the count of sound frames starts
        // from zero.
        StepUnderTest fresh{pixworks(), "c2rege5"};
        psv header = registration_header();
        stdout_of([&] { fresh.put(header); });
        // The failure count is compared with its value before the case, since earlier cases have
        // already raised it.
        const int failuresBefore = failuresGoneOn();
        // The item comes from the fixture's helper, but goes to the case's own step and not to the
        // fixture's.
        auto feedFrame = [&](int f, bool spoilt) {
            psv item = frame_item(f);
            if (spoilt) c.spoil(item);
            return stdout_of([&] { fresh.put(item); });
        };
        feedFrame(0, false);
        // The spoilt frame comes second, between sound ones, so a gap or shift that it left in the
        // history would affect the matching below.
        const std::string output = feedFrame(1, true);
        EXPECT_NE(output.find("     catch(...) \"catch(...)\"\n"), std::string::npos) << output;
        EXPECT_EQ(failuresGoneOn(), failuresBefore + 1);
        const PassedItem& spoilt = fresh.out.passed.back();
        EXPECT_EQ(spoilt.eventType, CT_DATA);
        // The failed item is still passed on, but without a record and without its corner input.
        EXPECT_FALSE(spoilt.item.isFound("nsdata"));
        EXPECT_FALSE(spoilt.item.isFound("vert"));
        EXPECT_EQ(sample_at<uint16_t>(spoilt.pixels, 0, 0), 2) << "the draw image holds the frame";
        // Frames 2, 3, 4: the fourth sound frame is the first matched one.
        for (int f = 2; f <= 4; ++f) feedFrame(f, false);
        const PassedItem& last = fresh.out.passed.back();
        // The sound frames are 0, 2, 3 and 4, so the marker first appears on frame 4. Had the
        // spoilt frame taken a place in the history, it would have appeared on frame 3, which must
        // still show its fill value 4.
        EXPECT_EQ(sample_at<uint16_t>(last.pixels, static_cast<int>(corner_x(4, 4)), static_cast<int>(corner_y(4))), 65535);
        const PassedItem& before = fresh.out.passed[fresh.out.passed.size() - 2];
        EXPECT_EQ(sample_at<uint16_t>(before.pixels, static_cast<int>(corner_x(4, 3)), static_cast<int>(corner_y(4))), 4)
            << "three sound frames are not enough to match";
    }
}

TEST_F(Registration, FrameInlineAsDataFailsAndOnlyTheDrawImageIsPassedOn) {
    // A replayed frame comes as "data" without a handle: the item passed on
    // names the draw image and no longer carries the frame it came with,
    // so a recorder can still write it.
    feed(frame_item(0));
    psv item = frame_item(1);
    // Taking out the handle and declaring "data" of the same size makes the way the frame is
    // delivered the only difference from a good item.
    item.remove("handle", true);
    item.declare("data", cArray(Ushort, kWidth, kHeight, 1), true);
    const int failuresBefore = failuresGoneOn();
    const std::string output = feed(item);
    EXPECT_NE(output.find("     catch(...) \"catch(...)\"\n"), std::string::npos) << output;
    EXPECT_EQ(failuresGoneOn(), failuresBefore + 1);
    const PassedItem& passed = step.out.passed.back();
    EXPECT_EQ(passed.eventType, CT_DATA);
    EXPECT_FALSE(passed.item.isFound("data"));
    // The first item came from a sound frame, so its handle is the draw image's, and the failed
    // item must name the same one.
    EXPECT_EQ(passed.handle, step.out.ofType(CT_DATA).front()->handle) << "the draw image";
}

TEST_F(Registration, FrameOfAnotherShapeIsRefusedBeforeTheExchange) {
    // One column narrower than the header says, with a fill value that no other image in this test
    // uses.
    TestFrame wrong(fmt::u_1x16, kWidth - 1, kHeight);
    wrong.fill<uint16_t>([](int, int) { return uint16_t{9}; });
    psv item = wrong.item();
    item.declare("vert", vert_of(0, kCorners), true);
    item.declare("vertAttr", attr_of(kCorners), true);
    const std::string output = feed(item);
    EXPECT_NE(output.find("catch(...)"), std::string::npos);
    // A completed exchange would have put other pixels behind this handle; reading 9 shows that
    // the refusal came first.
    EXPECT_EQ(sample_at<uint16_t>(wrong.pixels(), 0, 0), 9) << "the frame stays with its handle";
    // The refused frame still yields one data item, so the number of items out keeps pace with the
    // frames in.
    EXPECT_EQ(step.out.count(CT_DATA), 1);
}

TEST_F(Registration, NewHeaderClearsTheHistory) {
    for (int f = 0; f < 4; ++f) feed(frame_item(f));
    // The second header comes after four frames, when the history is full enough to match. If it
    // were kept, frame 4 would already carry a marker.
    start(registration_header());
    for (int f = 4; f < 8; ++f) feed(frame_item(f));
    std::vector<const PassedItem*> data = step.out.ofType(CT_DATA);
    ASSERT_EQ(data.size(), 8u);
    const int y = static_cast<int>(corner_y(4));
    // Frames 4 to 6 are the first three since the new header, too few to match. Frame 7 is the
    // fourth and carries the marker again.
    for (int f = 4; f < 7; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(sample_at<uint16_t>(data[f]->pixels, static_cast<int>(corner_x(4, f)), y), f + 1) << "no markers";
        EXPECT_FALSE(data[f]->item["nsdata"].isFound("btouch"));
    }
    EXPECT_EQ(sample_at<uint16_t>(data[7]->pixels, static_cast<int>(corner_x(4, 7)), y), 65535);
}

TEST_F(Registration, NewestFrameWithoutCornersPrintsTheDiagnostics) {
    for (int f = 0; f < 3; ++f) feed(frame_item(f));
    // The arrays are present but hold no corners. That is valid input, unlike a missing "vert", so
    // the step goes on to match and finds nothing to compare.
    const std::string output = feed(frame_item(3, 0));
    EXPECT_NE(output.find("              0 cntEntries\n"), std::string::npos) << output;
    EXPECT_NE(output.find("nan val\n"), std::string::npos) << output;
    EXPECT_EQ(output.find("!!!!"), std::string::npos) << output;
    EXPECT_NE(output.find("Trans0\n"), std::string::npos);
    // Index 0 is the newest frame, with no corners, and index 1 the one before it, with nine
    // corners and the two edges from frame_item.
    EXPECT_NE(output.find("              0 vs0[0]->vertices.size()\n"), std::string::npos);
    EXPECT_NE(output.find("              9 vs0[1]->vertices.size()\n"), std::string::npos);
    EXPECT_NE(output.find("              2 vs0[1]->edges.size()\n"), std::string::npos);
    EXPECT_EQ(output.find("catch(...)"), std::string::npos);
    EXPECT_EQ(step.out.count(CT_DATA), 4);
}

TEST(RegistrationSetUp, HeaderWithoutFormatIsMarkedAndPassedOnce) {
    StepUnderTest step{pixworks(), "c2rege5"};
    // The null format makes a header without one. The step answers with a single CT_NOFORMAT item
    // and does not pass on a second, ordinary header.
    psv header = make_header(kWidth, kHeight, nullptr);
    stdout_of([&] { step.put(header); });
    EXPECT_EQ(step.out.count(CT_NOFORMAT), 1);
    EXPECT_EQ(step.out.passed.size(), 1u);
    psv missing = make_item(CT_HEADER);
    missing.declare("dataX", kWidth, true);
    // A missing dimension is reported to the caller as an exception, unlike a bad frame, which the
    // step catches itself.
    EXPECT_EQ(thrown_by([&] { step.put(missing); }), "[dataY] not found");
}

// The end item of a camera carries its last frame; the drained records do not.
TEST(RegistrationSetUp, EndRightAfterTheHeaderSendsThreeEmptyRecords) {
    StepUnderTest step{pixworks(), "c2rege5"};
    psv header = registration_header();
    stdout_of([&] { step.put(header); });
    TestFrame last(fmt::u_1x16, kWidth, kHeight);
    psv end = make_end();
    // The end item names a frame of its own, so a drained record built as a plain copy of it would
    // carry this handle along.
    end.declare("handle", static_cast<int>(last.handle()), true);
    stdout_of([&] { step.put(end); });
    std::vector<const PassedItem*> data = step.out.ofType(CT_DATA);
    // Three records are drained even though no frame came in; their file names are empty because
    // there is nothing to describe.
    ASSERT_EQ(data.size(), 3u);
    for (const PassedItem* passed : data) {
        const psv& record = passed->item["nsdata"];
        EXPECT_EQ(record["filename3"].rString(), "");
        EXPECT_FALSE(record.isFound("btouch"));
        EXPECT_FALSE(passed->item.isFound("handle"));
        EXPECT_FALSE(passed->item.isFound("data"));
    }
    EXPECT_EQ(step.out.count(CT_END), 1);
}

// A header whose set-up is refused (a key of another type) leaves the step
// without a point hash, at once or after a stream: the end drains nothing.
TEST(RegistrationSetUp, RefusedSetUpLeavesNothingToDrain) {
    // Both ways are tried because a header accepted earlier leaves a set-up behind, which the
    // refused one must not leave ready to drain.
    for (bool streamFirst : {false, true}) {
        SCOPED_TRACE(streamFirst ? "after a stream" : "at once");
        StepUnderTest step{pixworks(), "c2rege5"};
        if (streamFirst) {
            psv header = registration_header();
            stdout_of([&] { step.put(header); });
        }
        psv refused = registration_header();
        // The int is removed first so that the key can be declared anew as a float; the rest of
        // the header stays valid.
        refused["corner"].remove("attr", true);
        refused["corner"].declare("attr", 2.5f, true);
        EXPECT_EQ(thrown_by([&] { step.put(refused); }),
                  "c2rege5: [corner.attr] is of type float, it must be of type int");
        // The count is taken after the refusal, so the check below covers only what the end item
        // adds.
        const size_t before = step.out.ofType(CT_DATA).size();
        stdout_of([&] { step.putCopy(make_end()); });
        EXPECT_EQ(step.out.ofType(CT_DATA).size(), before);
        // The end itself still goes through, so later steps learn that the stream is over.
        EXPECT_EQ(step.out.count(CT_END), 1);
    }
}
