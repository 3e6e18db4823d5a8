/*
 * Feeds short sequences of frames to a point hash and checks which slot each track gets and what
 * the delayed records contain. Each feed or drain is one exchange: the history moves one step and
 * the record of the frame four calls earlier comes out, so a test must make further calls before
 * it can read a frame's points. Row 0 of the history is the newest, and indexToHash[0] gives the
 * slot of each vertex in the newest frame, or -1. Several tests read or alter this state directly,
 * so the number and order of calls matter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrackStoreBroken.h"
#include "cNameSpace.h"
#include "registration_tracks.h"

namespace {

// Feeds `frames`, then four drains; returns the records of the frames, in
// frame order (the exchange of call c emits frame c - 4).
std::vector<std::vector<RecordPoint>> records_of(TrackFeeder& feeder, const std::vector<std::vector<TrackVertex>>& frames) {
    // The items are collected first and read afterwards. With n frames and four drains there are n
    // + 4 items; the first four must be empty, which leaves exactly one record per frame.
    std::vector<psv> items;
    for (const auto& vertices : frames) items.push_back(feeder.feed(vertices));
    for (int i = 0; i < 4; ++i) items.push_back(feeder.drain());
    std::vector<std::vector<RecordPoint>> records;
    for (size_t c = 0; c < items.size(); ++c) {
        if (c < 4) {
            // A non-fatal check is required here, because the fatal GoogleTest assertions return
            // without a value and do not compile in a function that returns one.
            EXPECT_TRUE(record_points(items[c]).empty()) << "call " << c;
            continue;
        }
        records.push_back(record_points(items[c]));
    }
    return records;
}

// In the tests below, btouch is 2 while the track goes on and 1 at its last point. The size check
// is fatal so that record[0] is never read from an empty record; it leaves only this helper, and
// the calling test carries on.
void expect_point(const std::vector<RecordPoint>& record, int hash, int btouch, float x, float y) {
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].hash, hash);
    EXPECT_EQ(record[0].btouch, btouch);
    EXPECT_FLOAT_EQ(record[0].x, x);
    EXPECT_FLOAT_EQ(record[0].y, y);
}

// The three indices name the partner vertex in the frames one, two and three back, with -1 for
// none. They are positions in those frames' vertex lists, not slot numbers.
TrackVertex at(float x, float y, int back1 = -1, int back2 = -1, int back3 = -1) {
    return TrackVertex{TrackPoint{x, y}, {back1, back2, back3}};
}

}  // namespace

TEST(PointHash, TrackOfTwoFramesCopiesItsNewestPointIntoTheOlderFrames) {
    TrackFeeder feeder;
    // Frame 1 holds the partner of the track's first point (frame 2), whose
    // point is not stored; the track continues in frame 3.
    auto records = records_of(feeder, {{}, {at(10, 10)}, {at(11, 10, 0)}, {at(12, 11, 0)}});
    ASSERT_EQ(records.size(), 4u);
    // Frames 0 and 1 have no stored point of this track, so both show frame 3's point (12, 11).
    // Frame 2 keeps its own (11, 10).
    expect_point(records[0], 0, 2, 12, 11);
    expect_point(records[1], 0, 2, 12, 11);
    expect_point(records[2], 0, 2, 11, 10);
    expect_point(records[3], 0, 1, 12, 11);
    EXPECT_EQ(feeder.hash.slotFree[0], 1);
    // The slot returns to the front of the free list, ahead of the slots never used, once the
    // record with the last point has gone out.
    EXPECT_EQ(feeder.hash.freeHandles.front(), 0u);
}

TEST(PointHash, MissingPointsAreFilledInAtTheMidpointAndAtThirds) {
    {
        SCOPED_TRACE("a gap of one frame");
        TrackFeeder feeder;
        // The last vertex is in frame 3 and names its partner two back, which is frame 1 at (3,
        // 3). Frame 2 is filled with the midpoint of (3, 3) and (9, 7), which is (6, 5); the
        // unrelated vertex at (50, 40) plays no part.
        auto records = records_of(feeder, {{at(0, 0)}, {at(3, 3, 0)}, {at(50, 40)}, {at(9, 7, -1, 0)}});
        ASSERT_EQ(records.size(), 4u);
        expect_point(records[1], 0, 2, 3, 3);
        expect_point(records[2], 0, 2, 6, 5);
        expect_point(records[3], 0, 1, 9, 7);
    }
    {
        SCOPED_TRACE("a gap of two frames");
        TrackFeeder feeder;
        auto records = records_of(feeder, {{at(0, 0)}, {at(0, 3, 0)}, {at(50, 40)}, {at(50, 40)}, {at(9, 6, -1, -1, 0)}});
        ASSERT_EQ(records.size(), 5u);
        // Frame 3 lies two thirds of the way from (0, 3) to (9, 6), at about (6, 5). Frame 2 is
        // then the midpoint of frame 1 and that filled point, about (3, 4), and not a separate
        // one-third blend.
        const float x1 = 0.6666667f * 9.0f + 0.33333334f * 0.0f;
        const float y1 = 0.6666667f * 6.0f + 0.33333334f * 3.0f;
        expect_point(records[1], 0, 2, 0, 3);
        expect_point(records[2], 0, 2, (0.0f + x1) * 0.5f, (3.0f + y1) * 0.5f);
        expect_point(records[3], 0, 2, x1, y1);
        expect_point(records[4], 0, 1, 9, 6);
    }
}

TEST(PointHash, NewTracksTakeSlotsFromTheFrontFreedSlotsFirst) {
    TrackFeeder feeder;
    // Two tracks (slots 0 and 1) that end together; slot 1 is freed last, so
    // it is taken first, then 0, then the never-used 2.
    feeder.feed({at(1, 1), at(5, 5)});
    feeder.feed({at(1, 2, 0), at(5, 6, 1)});
    EXPECT_EQ(feeder.hash.indexToHash[0], (std::vector<int32_t>{0, 1}));
    // With these the fifth call is done. The next feed emits frame 1, the last with points of
    // either track, and so frees both slots. Its own vertices have no partner yet and claim
    // nothing; slots are taken one feed later.
    for (int i = 0; i < 3; ++i) feeder.feed({});
    feeder.feed({at(7, 7), at(8, 8), at(9, 9)});
    feeder.feed({at(7, 8, 0), at(8, 9, 1), at(9, 10, 2)});
    EXPECT_EQ(feeder.hash.indexToHash[0], (std::vector<int32_t>{1, 0, 2}));
}

TEST(PointHash, MostVotesWinASlotAndTiesGoToTheEarliestChain) {
    {
        SCOPED_TRACE("equal votes");
        TrackFeeder feeder;
        feeder.feed({at(1, 1)});
        feeder.feed({at(1, 2, 0)});
        // Both vertices name the same partner and give slot 0 one vote each. The first keeps the
        // slot and the second opens slot 1. The link in row 0 holds the index of the vertex that
        // owns the slot.
        feeder.feed({at(1, 3, 0), at(2, 3, 0)});
        EXPECT_EQ(feeder.hash.indexToHash[0], (std::vector<int32_t>{0, 1}));
        EXPECT_EQ(feeder.hash.entry(0, 0).link, 0);
        EXPECT_EQ(feeder.hash.entry(0, 1).link, 1);
    }
    {
        SCOPED_TRACE("two votes beat one");
        TrackFeeder feeder;
        feeder.feed({at(1, 1)});
        feeder.feed({at(1, 2, 0)});
        feeder.feed({at(1, 3, 0)});
        // Vertex 1 reaches slot 0 through the frames one and two back, so its two votes beat the
        // single vote of vertex 0, which must open slot 1 although it comes first.
        feeder.feed({at(1, 4, 0), at(2, 4, 0, 0)});
        EXPECT_EQ(feeder.hash.indexToHash[0], (std::vector<int32_t>{1, 0}));
    }
    {
        SCOPED_TRACE("no partner one frame back: no new track");
        TrackFeeder feeder;
        feeder.feed({at(1, 1)});
        feeder.feed({at(1, 2)});
        // The partner two back never had a slot to vote for, and a new track needs a partner one
        // frame back, so the vertex stays at -1.
        feeder.feed({at(1, 3, -1, 0)});
        EXPECT_EQ(feeder.hash.indexToHash[0], (std::vector<int32_t>{-1}));
    }
}

TEST(PointHash, RecordKeysTypesAndShapes) {
    for (bool withAttr : {false, true}) {
        SCOPED_TRACE(withAttr ? "attr on" : "attr off");
        TrackFeeder feeder(withAttr);
        feeder.feed({at(1, 1), at(3, 3)}, "a.jpg");
        feeder.feed({at(1, 2, 0), at(3, 4, 1), at(5, 5)}, "b.jpg");
        for (int i = 0; i < 3; ++i) feeder.feed({}, "c.jpg");
        // This is the sixth call, so it emits the second frame: the name must be b.jpg, not that
        // of a later frame. The vertex at (5, 5) has no partner and no track, which leaves two
        // points in every column.
        psv item = feeder.drain();
        const psv& record = item["nsdata"];
        EXPECT_EQ(record.type(), Struct);
        EXPECT_EQ(record["W"].rInt(), 64);
        EXPECT_EQ(record["H"].rInt(), 48);
        EXPECT_EQ(record["filename3"].rString(), "b.jpg");
        for (const char* key : {"btouch", "hash", "mask"}) {
            SCOPED_TRACE(key);
            const cArray& column = record[key].rCa();
            EXPECT_EQ(column.type, Int);
            EXPECT_EQ(column.dx, 2);
            EXPECT_EQ(column.dy, 1);
            EXPECT_EQ(column.dz, 1);
        }
        const cArray& coord = record["coord"].rCa();
        EXPECT_EQ(coord.type, Float);
        EXPECT_EQ(coord.dx, 2);
        EXPECT_EQ(coord.dy, 2);
        auto points = record_points(item);
        ASSERT_EQ(points.size(), 2u);
        EXPECT_EQ(points[0].hash, 0);
        EXPECT_EQ(points[1].hash, 1);
        EXPECT_EQ(points[0].mask, 100);
        EXPECT_EQ(points[1].mask, 101);
        EXPECT_FLOAT_EQ(points[1].y, 4.0f);
        EXPECT_EQ(record.isFound("attr"), withAttr);
        if (withAttr) {
            const cArray& attr = record["attr"].rCa();
            EXPECT_EQ(attr.type, Float);
            EXPECT_EQ(attr.dx, 12);
            EXPECT_EQ(attr.dy, 2);
            // Component 5 of point 1 is expected to be 1 * 12 + 5 = 17. Swapped axes or a wrong
            // row would give another value.
            EXPECT_FLOAT_EQ(*reinterpret_cast<const float*>(attr.getOffset(5, 1, 0)), 12.0f + 5.0f);
        }
    }
}

TEST(PointHash, EmptyRecordsAndFileNames) {
    TrackFeeder feeder;
    psv item = feeder.feed({at(1, 1)}, "one");
    const psv& record = item["nsdata"];
    EXPECT_FALSE(record.isFound("btouch"));
    EXPECT_FALSE(record.isFound("coord"));
    EXPECT_EQ(record["filename3"].rString(), "");
    // Planting a name in place 0 makes the shift visible: one drain moves it to place 1, moves the
    // earlier name from 1 to 2 and leaves place 0 empty.
    feeder.hash.fileNames[0] = "kept";
    feeder.drain();
    EXPECT_EQ(feeder.hash.fileNames[0], "");
    EXPECT_TRUE(feeder.hash.indexToHash[0].empty());
    EXPECT_EQ(feeder.hash.fileNames[1], "kept");
    EXPECT_EQ(feeder.hash.fileNames[2], "one");

    psv carrying = make_item(CT_DATA);
    // The item already carries a plain value under this key; the exchange must replace it with a
    // struct.
    carrying.declare("nsdata", 7, true);
    feeder.hash.exchangeNsData(carrying, 0);
    EXPECT_EQ(carrying["nsdata"].type(), Struct);
}

TEST(PointHash, ItemWithoutStructIsRefusedBeforeAnythingMoves) {
    TrackFeeder feeder;
    feeder.feed({at(1, 1)});
    feeder.feed({at(1, 2, 0)});
    // Five calls are now done, so the next exchange is the one that emits the track's last point
    // and frees slot 0. A refused call that had already shifted the history would lose that point
    // or free the slot early.
    for (int i = 0; i < 3; ++i) feeder.feed({});
    psv notStruct;
    notStruct.init(Int);
    try {
        feeder.hash.exchangeNsData(notStruct, 0);
        FAIL() << "no throw";
    } catch (const char* text) {
        EXPECT_STREQ(text, "MustBe pnt ");
    }
    EXPECT_EQ(feeder.hash.slotFree[0], 0);
    EXPECT_EQ(record_points(feeder.drain()).size(), 1u);
    EXPECT_EQ(feeder.hash.slotFree[0], 1);
}

TEST(PointHash, AllSlotsTakenLeavesTheVertexWithoutATrack) {
    TrackFeeder feeder;
    std::vector<TrackVertex> first(PointHash::kSlots + 1);
    std::vector<TrackVertex> second(PointHash::kSlots + 1);
    for (int j = 0; j <= PointHash::kSlots; ++j) {
        first[j] = at(static_cast<float>(j % 64), static_cast<float>(j / 64));
        // Each vertex names its own predecessor, so one track more than there are slots is
        // requested. The first feed takes no slots, as its vertices have no partners.
        second[j] = at(first[j].at.x, first[j].at.y, j);
    }
    feeder.feed(first);
    testing::internal::CaptureStdout();
    feeder.feed(second);
    const std::string output = testing::internal::GetCapturedStdout();
    // Running out of slots is reported on standard output and is not an exception: the last vertex
    // gets -1 and the others keep their tracks.
    EXPECT_NE(output.find("             1 \"freeHandles.empty()\""), std::string::npos) << output;
    EXPECT_EQ(feeder.hash.indexToHash[0][PointHash::kSlots - 1], PointHash::kSlots - 1);
    EXPECT_EQ(feeder.hash.indexToHash[0][PointHash::kSlots], -1);
    EXPECT_TRUE(feeder.hash.freeHandles.empty());
}

TEST(PointHash, StoreOutOfStepIsABrokenInvariantAfterItsLines) {
    struct Case {
        const char* name;
        void (*corrupt)(PointHash&);
        const char* lines;
    };
    // Row 3 is the oldest and the next to be emitted. In the first case slot 5 is still marked
    // free but holds a point there. In the second, slot 7 is in use and row 3 marks the track's
    // end, yet the newer row 1 holds a point. The printed lines must come before the throw.
    const Case cases[] = {
        {"free slot with a point", [](PointHash& h) { h.entry(3, 5).btouch = 2; },
         "              5 hash\n              2 entry.btouch\n"},
        {"ended track with a later point",
         [](PointHash& h) {
             h.slotFree[7] = 0;
             h.entry(3, 7).btouch = 1;
             h.entry(1, 7).btouch = 2;
         },
         "              2 table[h][hash].btouch\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointHash hash(false, 8, 8);
        c.corrupt(hash);
        psv item = make_item(CT_DATA);
        testing::internal::CaptureStdout();
        EXPECT_THROW(hash.exchangeNsData(item, 0), TrackStoreBroken);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines);
    }
    PointHash hash(false, 8, 8);
    hash.indexToHash[0].assign(1, -1);
    hash.chains.resize(1);
    hash.chains[0][0].link = 0;
    // The chain's second link names vertex 3 one frame back, but no vertices were set for that
    // frame, so looking up its slot must throw. The captured text is fetched only to end the
    // capture.
    hash.chains[0][1].link = 3;
    testing::internal::CaptureStdout();
    EXPECT_THROW(hash.buildCellTable(), TrackStoreBroken);
    testing::internal::GetCapturedStdout();
}
