// c2rege on hand-made corner items in the layout of the corner step.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pixworks_fixture.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

struct Corner {
    float x, y;
};

// A lattice of corners with distinct descriptors, shifted by (dx, dy).
std::vector<Corner> lattice(int count, float dx, float dy) {
    std::vector<Corner> corners;
    // Sixteen corners make a row. Corner 17 is column 1 of row 1, at (20.5 + 37, 15.5 + 41) =
    // (57.5, 56.5) before the shift; the drawing tests look at this corner.
    for (int k = 0; k < count; ++k) corners.push_back({20.5f + 37.0f * (k % 16) + dx, 15.5f + 41.0f * (k / 16) + dy});
    return corners;
}

// Index pairs joining each lattice corner to its right and lower neighbours.
std::vector<int32_t> lattice_pairs(int count) {
    std::vector<int32_t> pairs;
    for (int k = 0; k < count; ++k) {
        // The last column has no right neighbour, and k + 1 < count guards a last row that is not
        // full. For 48 corners this gives 3 x 15 = 45 pairs, and the line below adds 32.
        if (k % 16 != 15 && k + 1 < count) pairs.insert(pairs.end(), {k, k + 1});
        if (k + 16 < count) pairs.insert(pairs.end(), {k, k + 16});
    }
    return pairs;
}

// The corner arrays of an item: "vert" (3, N), "verti" of `indexWidth`
// indices per entry, "vertAttr" of `recordBytes` per record (56: 8 head
// bytes, then the descriptor), `records` records (N when negative).
void add_corners(psv& item, const std::vector<Corner>& corners, const std::vector<int32_t>& indices, int indexWidth = 2,
                 int recordBytes = 56, int records = -1) {
    const int n = static_cast<int>(corners.size());
    cArray vert(Float, 3, n, 1);
    for (int i = 0; i < n; ++i) {
        float* v = reinterpret_cast<float*>(vert.getOffset(0, i, 0));
        v[0] = corners[i].x;
        v[1] = corners[i].y;
        v[2] = 0;
    }
    cArray verti(Int, indexWidth, static_cast<int>(indices.size()) / indexWidth, 1);
    // An empty vector may give a null pointer, which memcpy does not accept even for zero bytes.
    if (!indices.empty()) std::memcpy(verti.data, indices.data(), indices.size() * sizeof(int32_t));
    if (records < 0) records = n;
    cArray attr(Char, recordBytes, records, 1);
    for (int i = 0; i < records; ++i) {
        float descriptor[12] = {};
        // One entry per descriptor is set, and its place and size together tell corners apart:
        // corner 17 has 0.6 at entry 5, corner 5 has 0.3 there. The 48 corners use sizes from 0.3
        // to 1.2.
        descriptor[i % 12] = 0.3f * (1 + i / 12);
        const int bytes = std::min(recordBytes, static_cast<int>(sizeof descriptor));
        // The descriptor's 48 bytes end where the record ends: at offset 8 in a 56-byte record and
        // at 0 in a 48-byte one. A 40-byte record gets only the first 40 bytes.
        std::memcpy(attr.getOffset(recordBytes - bytes, i, 0), descriptor, bytes);
    }
    item.declare("vert", vert, true);
    item.declare("verti", verti, true);
    item.declare("vertAttr", attr, true);
}

class RegE : public testing::Test {
protected:
    // A default psv means a header without a scale. Only a value of type Float adds one, so a
    // wrongly typed scale cannot be tested through this method.
    void start(const psv& extra = psv()) {
        psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
        if (extra.type() == Float) set_scale(header, extra.rFloat());
        stdout_of([&] { step.put(header); });
    }

    static void set_scale(psv& header, float scale) {
        psv group;
        group.init(Struct);
        header.declare("corner", group.rNs(), true);
        header["corner"].declare("scale", scale, true);
    }

    // Feeds a frame whose samples hold `fill`, with the corners when given;
    // returns what the step printed.
    std::string feed(uint16_t fill, const std::function<void(psv&)>& corners) {
        // The frame outlives the call because the step exchanges its array; tests read frames[n]
        // afterwards to see what came back.
        frames.push_back(std::make_unique<TestFrame>(fmt::u_1x16, kWidth, kHeight));
        frames.back()->fill<uint16_t>([fill](int, int) { return fill; });
        psv item = frames.back()->item();
        // An empty function leaves the item without corner arrays, for tests that are only about
        // the frame itself.
        if (corners) corners(item);
        return stdout_of([&] { step.put(item); });
    }

    std::function<void(psv&)> latticeCorners(float dx, float dy, int count = 48) {
        return [=](psv& item) { add_corners(item, lattice(count, dx, dy), lattice_pairs(count)); };
    }

    // The reference points into the collector's list, which the next feed extends, so fetch it
    // again after each feed.
    const cArray& lastDrawing() const { return step.out.passed.back().pixels; }

    StepUnderTest step{pixworks(), "c2rege"};
    std::vector<std::unique_ptr<TestFrame>> frames;
};

// Builds the whole text expected for one registered frame: six lines, each number right-aligned in
// 15 columns. 48 gets 13 blanks in front, 640 gets 12.
std::string lines(int vertices, int entries, int edges0, int edges1, int width, int unic) {
    auto line = [](int value, const char* tag) {
        std::string text = std::to_string(value);
        return std::string(15 - text.size(), ' ') + text + " " + tag + "\n";
    };
    return line(vertices, "vv0->size()") + line(entries, "tt0->size()") + line(edges0, "vs0.edges.size()") +
           line(edges1, "vs1.edges.size()") + line(width, "W") + line(unic, "unic");
}

}  // namespace

TEST_F(RegE, FirstFramePrintsNothingAndGoesOnAsACopy) {
    start();
    EXPECT_EQ(feed(7, latticeCorners(0, 0)), "");
    ASSERT_EQ(step.out.count(CT_DATA), 1);
    const PassedItem& passed = step.out.passed.back();
    EXPECT_EQ(sample_at<uint16_t>(passed.pixels, 100, 100), 7);
    // Corner 0 lies at (20.5, 15.5), so a cross would have changed this pixel.
    EXPECT_EQ(sample_at<uint16_t>(passed.pixels, 20, 15), 7) << "nothing drawn";
    // The drawing goes to a texture of the step's own, not into the array the producer handed in.
    EXPECT_NE(passed.handle, frames[0]->handle());
    EXPECT_TRUE(passed.item.isFound("vert")) << "the corner arrays go on";
}

TEST_F(RegE, EveryLaterFramePrintsItsSixLinesAndDrawsLinesAndCrosses) {
    start();
    feed(7, latticeCorners(0, 0));
    // 48 corners in 3 rows of 16: 45 right and 32 lower neighbours.
    EXPECT_EQ(feed(7, latticeCorners(4, 0)), lines(48, 77, 77, 77, kWidth, 48));
    const cArray& drawing = lastDrawing();
    // Corner 17 now at (61.5, 56.5), before at (57.5, 56.5): pixel (61, 56).
    const int x = 61, y = 56;
    // The first stroke runs from (63, 58) up to (60, 55), the second from (59, 58) to (62, 55).
    // Both pass through (61, 56) at k = 2, and four pixels each is their full length.
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(sample_at<uint16_t>(drawing, x + 2 - k, y + 2 - k), 65535) << "first stroke";
        EXPECT_EQ(sample_at<uint16_t>(drawing, x - 2 + k, y + 2 - k), 65535) << "second stroke";
    }
    // The line leads back to where the corner was: 60, 59 and 58 hold 255. Pixel 61 belongs to the
    // cross, whose 65535 covers the line, and 57 is the excluded end.
    for (int k = 1; k < 4; ++k) EXPECT_EQ(sample_at<uint16_t>(drawing, x - k, y), 255) << "motion line " << k;
    EXPECT_EQ(sample_at<uint16_t>(drawing, x - 4, y), 7) << "the end point is not drawn";
    // One pixel beyond the start of the first stroke, which bounds the cross; the next check lies
    // far below the last corner row.
    EXPECT_EQ(sample_at<uint16_t>(drawing, x + 3, y + 3), 7);
    EXPECT_EQ(sample_at<uint16_t>(drawing, 300, 300), 7);
}

TEST_F(RegE, ScaleSetsTheLengthOfTheMotionLine) {
    struct Case {
        const char* name;
        psv scale;
        int drawn;  // motion pixels left of the corner
    };
    auto floatValue = [](float v) {
        // The value must be set up as Float, because start() goes by the type to decide whether
        // the header gets a scale.
        psv value;
        value.init(Float);
        value.rFloat() = v;
        return value;
    };
    // The corner moves by 4 pixels. The default draws all 4 without the end point, so 3; scale 0.5
    // shortens the line to 2 pixels and leaves 1; scale 0 leaves none.
    const Case cases[] = {{"default", psv(), 3}, {"0.5", floatValue(0.5f), 1}, {"0", floatValue(0.0f), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The new header empties the corner history, so each case compares its own two frames and
        // not those of the case before.
        start(c.scale);
        feed(7, latticeCorners(0, 0));
        feed(7, latticeCorners(4, 0));
        const cArray& drawing = lastDrawing();
        for (int k = 1; k <= 3; ++k) {
            EXPECT_EQ(sample_at<uint16_t>(drawing, 61 - k, 56), k <= c.drawn ? 255 : 7) << k;
        }
    }
}

TEST_F(RegE, IntScaleIsRefusedNamingTheType) {
    psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
    // Zero is accepted as a float in the test above, so the refusal here rests on the type and not
    // on the value.
    set_group_int(header, "corner", "scale", 0);
    EXPECT_EQ(thrown_by([&] { step.put(header); }),
              "c2rege: [corner.scale] is of type int, it must be of type float");
}

TEST_F(RegE, TrianglesAnd48ByteRecordsAreReadToo) {
    start();
    auto triangles = [](float dx) {
        return [dx](psv& item) {
            std::vector<int32_t> t;
            // k is the upper left corner of a square, and k + 17 its lower right. k runs from 0 to
            // 30, and skipping 15, which ends a row, leaves 30 squares.
            for (int k = 0; k + 17 < 48; ++k) {
                if (k % 16 == 15) continue;
                // Both triangles contain the diagonal from k + 1 to k + 16. It must count as one
                // edge, as must a side shared by two squares, to reach 45 + 32 + 30 = 107.
                t.insert(t.end(), {k, k + 1, k + 16, k + 1, k + 17, k + 16});
            }
            add_corners(item, lattice(48, dx, 0), t, 3, 48);
        };
    };
    feed(7, triangles(0));
    // 30 squares of two triangles: 45 + 32 sides and 30 diagonals.
    EXPECT_EQ(feed(7, triangles(2)), lines(48, 60, 107, 107, kWidth, 48));
}

TEST_F(RegE, ItemWithoutOneArrayKeepsTheHistory) {
    start();
    feed(7, latticeCorners(0, 0));
    EXPECT_EQ(feed(8, [](psv& item) {
                  add_corners(item, lattice(48, 4, 0), lattice_pairs(48));
                  // The other two arrays stay in place, so a single missing one must be enough to
                  // skip the registration.
                  item.remove("vertAttr", true);
              }),
              "");
    EXPECT_EQ(sample_at<uint16_t>(lastDrawing(), 61, 56), 8) << "an undrawn copy";
    // Had the incomplete item emptied the history, this feed would count as a first frame and
    // print nothing.
    EXPECT_EQ(feed(9, latticeCorners(4, 0)), lines(48, 77, 77, 77, kWidth, 48))
        << "registered against the last complete frame";
}

TEST_F(RegE, OtherLayoutsAreRefusedInOneLineAndKeepTheHistory) {
    struct Case {
        const char* name;
        std::function<void(psv&)> corners;
        const char* said;
    };
    const Case cases[] = {
        {"four indices an entry", [](psv& item) { add_corners(item, lattice(48, 4, 0), lattice_pairs(48), 4); },
         "corners: [verti] of 4 x 38 x 1"},
        {"40-byte records", [](psv& item) { add_corners(item, lattice(48, 4, 0), lattice_pairs(48), 2, 40); },
         "corners: [vertAttr] of 40 x 48 x 1"},
        {"fewer records than vertices",
         [](psv& item) { add_corners(item, lattice(48, 4, 0), lattice_pairs(48), 2, 56, 47); },
         "holds fewer records than the 48 vertices"},
        {"vert of Int", [](psv& item) {
             // The replacement keeps the 3 x 48 x 1 shape, so only the element type can be the
             // cause of the refusal.
             add_corners(item, lattice(48, 4, 0), lattice_pairs(48));
             item.remove("vert", true);
             item.declare("vert", cArray(Int, 3, 48, 1), true);
         },
         "corners: [vert] of 3 x 48 x 1"},
    };
    // One header serves all the cases, so damage to the history by any of them would show in the
    // last feed.
    start();
    feed(7, latticeCorners(0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said = feed(8, c.corners);
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        // Exactly one line also rules out the six lines of a registration.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        // Corner 17 would have its cross here; the plain 8 shows that the new frame went on
        // undrawn.
        EXPECT_EQ(sample_at<uint16_t>(lastDrawing(), 61, 56), 8);
    }
    EXPECT_EQ(feed(9, latticeCorners(4, 0)), lines(48, 77, 77, 77, kWidth, 48));
}

TEST_F(RegE, FrameWithoutCornersKeepsNoMatch) {
    start();
    feed(7, latticeCorners(0, 0));
    // The zero and the 77 show which edge count is which: edges0 belongs to the new frame, edges1
    // to the one before. With no new corners nothing can match, so the last line is 0.
    EXPECT_EQ(feed(7, [](psv& item) { add_corners(item, {}, {}); }), lines(0, 0, 0, 77, kWidth, 0));
}

TEST_F(RegE, NarrowFramesRegisterWithAOnePixelGrid) {
    psv header = make_header(100, 80, "CPU::u_1x16");
    stdout_of([&] { step.put(header); });
    auto corners = [](float dx) {
        return [dx](psv& item) {
            std::vector<Corner> c;
            // Twelve corners in 3 rows of 4, from (10.5, 10.5) to (70.5, 50.5), all inside the 100
            // x 80 frame.
            for (int k = 0; k < 12; ++k) c.push_back({10.5f + 20.0f * (k % 4) + dx, 10.5f + 20.0f * (k / 4)});
            std::vector<int32_t> pairs;
            for (int k = 0; k + 1 < 12; ++k) pairs.insert(pairs.end(), {k, k + 1});
            add_corners(item, c, pairs);
        };
    };
    // feed() makes frames of 640 x 480, which would not fit this header, so the test builds its
    // own.
    TestFrame first(fmt::u_1x16, 100, 80), second(fmt::u_1x16, 100, 80);
    psv a = first.item(), b = second.item();
    corners(0)(a);
    corners(0)(b);
    std::string said = stdout_of([&] {
        step.put(a);
        step.put(b);
    });
    EXPECT_NE(said.find("            100 W\n"), std::string::npos) << said;
    // Only the presence of the last line is checked, to show that registration ran to its end; the
    // number of matches is left open.
    EXPECT_NE(said.find(" unic\n"), std::string::npos) << said;
}

TEST_F(RegE, NewHeaderEmptiesTheCornerHistory) {
    start();
    feed(7, latticeCorners(0, 0));
    start();
    // Corners came before the second header, yet this feed prints nothing, as for a first frame;
    // the next one registers against it.
    EXPECT_EQ(feed(7, latticeCorners(4, 0)), "");
    EXPECT_EQ(feed(7, latticeCorners(4, 0)), lines(48, 77, 77, 77, kWidth, 48));
}

TEST_F(RegE, ProducerGetsBackTheFrameTwoStepsBack) {
    start();
    // Two arrays are held, both zero at first. Feeds one and two get those zeros back, and feed
    // three gets the array of feed one with its 1.
    feed(1, nullptr);
    feed(2, nullptr);
    EXPECT_EQ(sample_at<uint16_t>(frames[0]->pixels(), 5, 5), 0);
    EXPECT_EQ(sample_at<uint16_t>(frames[1]->pixels(), 5, 5), 0);
    feed(3, nullptr);
    EXPECT_EQ(sample_at<uint16_t>(frames[2]->pixels(), 5, 5), 1);
    EXPECT_EQ(step.out.passed.back().handle, step.out.ofType(CT_DATA)[0]->handle) << "one drawing texture";
}

TEST_F(RegE, FrameOfAnotherShapeIsRefusedBeforeAnythingIsExchanged) {
    start();
    feed(1, nullptr);
    // One row short of the header's height is enough for a refusal, and the type is right, so the
    // shape alone decides.
    TestFrame wrong(Ushort, kWidth, kHeight - 1);
    EXPECT_NE(thrown_by([&] { step.putCopy(wrong.item()); }).find("does not fit"), std::string::npos);
    psv inlineFrame = make_data(0);
    inlineFrame.remove("handle", true);
    // The shape matches the header, but the frame comes inside the item; without a handle there is
    // no array to exchange.
    inlineFrame.declare("data", cArray(Ushort, kWidth, kHeight, 1), true);
    EXPECT_EQ(thrown_by([&] { step.put(inlineFrame); }), "c2rege: [handle] not found");
    psv noFrame = make_data(0);
    noFrame.remove("handle", true);
    step.put(noFrame);
    EXPECT_FALSE(step.out.passed.back().item.isFound("handle")) << "an item without a frame passes";
    feed(2, nullptr);
    // If a refused or frameless item had moved the ring, this feed would get back the 1 of the
    // first frame instead of a zero.
    EXPECT_EQ(sample_at<uint16_t>(frames[1]->pixels(), 5, 5), 0) << "the ring moved once per frame taken";
}

TEST_F(RegE, HeaderWithoutFormatIsPassedOnOnce) {
    psv header = make_header(kWidth, kHeight, nullptr);
    stdout_of([&] { step.put(header); });
    ASSERT_EQ(step.out.passed.size(), 1u);
    EXPECT_EQ(step.out.passed[0].eventType, CT_NOFORMAT);
}

TEST_F(RegE, OtherFormatsGoOnUndrawn) {
    psv header = make_header(kWidth, kHeight, "CPU::f_1x32");
    stdout_of([&] { step.put(header); });
    TestFrame first(fmt::f_1x32, kWidth, kHeight), second(fmt::f_1x32, kWidth, kHeight);
    // Only the second frame is filled, since it is the one whose pixels are read at the end.
    second.fill<float>([](int, int) { return 2.5f; });
    psv a = first.item(), b = second.item();
    latticeCorners(0, 0)(a);
    latticeCorners(4, 0)(b);
    std::string said = stdout_of([&] {
        step.put(a);
        step.put(b);
    });
    // The registration depends on the corner arrays and not on the pixel format, so the six lines
    // are the same as for u_1x16.
    EXPECT_EQ(said, lines(48, 77, 77, 77, kWidth, 48));
    // This is the centre of corner 17's cross; on a u_1x16 frame it would have been overwritten.
    EXPECT_EQ(sample_at<float>(lastDrawing(), 61, 56), 2.5f);
}
