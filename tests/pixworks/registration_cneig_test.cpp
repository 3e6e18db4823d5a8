// cneig on hand-made "nsdata" sequences.
#include <cmath>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pixworks_fixture.h"
#include "support/output_digest.h"

namespace {

// One point of an incoming record.
struct In {
    // The track's id on the way in. In a point filled by read_out the same field holds the handle
    // the step gave it.
    int hash;
    float x, y;
    // The scenes set 1 on the last point of a track and leave 2 on the others.
    int btouch = 2;
    int mask = 0;
};

// Lays the points out as the step reads them: hash, btouch and mask as n x 1 x 1 Int arrays and
// coord as a 2 x n Float array, all in the order of `points`. That order matters to the tests,
// since new tracks take their handles in it.
psv record_of(const std::vector<In>& points, const std::string& file) {
    psv record;
    record.init(Struct);
    record.declare("W", 640, true);
    record.declare("H", 480, true);
    record.declare("filename3", file, true);
    const int n = static_cast<int>(points.size());
    cArray btouch(Int, n, 1, 1), hash(Int, n, 1, 1), mask(Int, n, 1, 1), coord(Float, 2, n, 1);
    for (int i = 0; i < n; ++i) {
        reinterpret_cast<int32_t*>(btouch.data)[i] = points[i].btouch;
        reinterpret_cast<int32_t*>(hash.data)[i] = points[i].hash;
        reinterpret_cast<int32_t*>(mask.data)[i] = points[i].mask;
        // x and y lie interleaved, so point 3 fills floats 6 and 7.
        reinterpret_cast<float*>(coord.data)[2 * i] = points[i].x;
        reinterpret_cast<float*>(coord.data)[2 * i + 1] = points[i].y;
    }
    record.declare("btouch", btouch, true);
    record.declare("hash", hash, true);
    record.declare("mask", mask, true);
    record.declare("coord", coord, true);
    return record;
}

psv item_with(const psv& record) {
    psv item = make_item(CT_DATA);
    item.declare("nsdata", record.rNs(), true);
    return item;
}

// An emitted record.
struct Out {
    std::string file;
    // False for a record without btouch, such as those emitted before the first fed record comes
    // out; byHandle is then empty.
    bool hasPoints = false;
    std::map<int, In> byHandle;  // hash = handle
};

// Turns an emitted item back into points and checks on the way what must hold for every record.
// The checks are EXPECTs, so a failed one is reported and reading goes on.
Out read_out(const psv& item) {
    Out out;
    psv record = item["nsdata"];
    out.file = record["filename3"].rString();
    EXPECT_FALSE(record.isFound("attr"));
    EXPECT_FALSE(record.isFound("filename4"));
    EXPECT_EQ(record["W"].rInt(), 640);
    out.hasPoints = record.isFound("btouch");
    // The arrays are looked up only past this point, because an empty record has none of them.
    if (!out.hasPoints) return out;
    const cArray& hash = record["hash"].rCa();
    // Starts below handle 0, so that 0 passes the strict comparison. Being strict, it also rules
    // out a repeated handle, which would overwrite an entry of byHandle.
    int previous = -1;
    for (int i = 0; i < hash.dx; ++i) {
        In p;
        p.hash = reinterpret_cast<const int32_t*>(hash.data)[i];
        p.btouch = reinterpret_cast<const int32_t*>(record["btouch"].rCa().data)[i];
        p.mask = reinterpret_cast<const int32_t*>(record["mask"].rCa().data)[i];
        p.x = reinterpret_cast<const float*>(record["coord"].rCa().data)[2 * i];
        p.y = reinterpret_cast<const float*>(record["coord"].rCa().data)[2 * i + 1];
        EXPECT_GT(p.hash, previous) << "ascending handles";
        previous = p.hash;
        out.byHandle[p.hash] = p;
    }
    return out;
}

psv neig_header(int hist, int verbose = 0) {
    psv header = make_header(640, 480, "CPU::u_1x16");
    set_group_int(header, "cneig", "hist", hist);
    // At 0 the member is left out altogether, so quiet runs go by the step's own default.
    if (verbose) set_group_int(header, "cneig", "verbose", verbose);
    return header;
}

// Drives one step through header, records and end. The step and its collected output last for the
// whole test, so a test that calls start() again in a loop and counts items has to clear
// step.out.passed first.
class Neig : public testing::Test {
protected:
    void start(int hist) {
        psv header = neig_header(hist);
        stdout_of([&] { step.put(header); });
    }
    // Feeds records 1 .. count, record f holding points(f), named "f<f>";
    // then the end item. Returns what was printed.
    std::string stream(int count, const std::function<std::vector<In>(int)>& points) {
        // One capture spans the records and the end item, so the returned text also holds what is
        // printed while the window drains.
        return stdout_of([&] {
            for (int f = 1; f <= count; ++f) step.putCopy(item_with(record_of(points(f), "f" + std::to_string(f))));
            step.putCopy(make_end());
        });
    }
    // Takes the data items alone, so index 0 is the first item after the header; with a delay of
    // hist - 1, record f (from 1) sits at index f + hist - 2.
    std::vector<Out> outs() const {
        std::vector<Out> all;
        for (const PassedItem* passed : step.out.ofType(CT_DATA)) all.push_back(read_out(passed->item));
        return all;
    }

    StepUnderTest step{pixworks(), "cneig"};
};

// A long static track of `hash` at (x, y) in every frame.
In still(int hash, float x, float y) { return In{hash, x, y}; }

}  // namespace

TEST_F(Neig, DelaysEveryRecordByHistMinusOneAndDrainsAtTheEnd) {
    for (int hist : {3, 4, 10}) {
        SCOPED_TRACE(hist);
        // Without this the second round would also count the 14 items that hist 3 left behind.
        step.out.passed.clear();
        start(hist);
        const int frames = 12;
        stream(frames, [](int) { return std::vector<In>{still(7, 100, 100)}; });
        std::vector<Out> all = outs();
        // The indexing below relies on this size: hist 10 gives 12 + 9 = 21 items.
        ASSERT_EQ(all.size(), static_cast<size_t>(frames + hist - 1)) << "hist - 1 drains";
        for (int i = 0; i < hist - 1; ++i) {
            EXPECT_FALSE(all[i].hasPoints) << i;
            EXPECT_EQ(all[i].file, "") << i;
        }
        // With hist 3, f1 is at index 2, right after the two empty records; with hist 10, f12 is
        // at index 20, the last one.
        for (int f = 1; f <= frames; ++f) EXPECT_EQ(all[f + hist - 2].file, "f" + std::to_string(f));
        EXPECT_EQ(step.out.passed.back().eventType, CT_END);
        EXPECT_EQ(step.out.count(CT_END), 1);
    }
}

TEST_F(Neig, ItemsWithoutAPointRecordPassUnchangedAndDoNotMoveTheWindow) {
    start(3);
    psv plain = make_item(CT_DATA);
    plain.declare("frame", 1, true);
    // This one has an nsdata record but no point arrays in it, unlike `plain`, which has no nsdata
    // at all.
    psv empty = make_item(CT_DATA);
    psv record;
    record.init(Struct);
    record.declare("filename3", std::string("x"), true);
    empty.declare("nsdata", record.rNs(), true);
    stdout_of([&] {
        step.putCopy(plain);
        step.putCopy(empty);
        step.putCopy(item_with(record_of({still(1, 5, 5)}, "a")));
    });
    std::vector<const PassedItem*> passed = step.out.ofType(CT_DATA);
    ASSERT_EQ(passed.size(), 3u);
    EXPECT_FALSE(passed[0]->item.isFound("nsdata"));
    // An item that went through the window would carry the oldest record, still empty here; the
    // name x shows that this item kept its own.
    EXPECT_EQ(passed[1]->item["nsdata"]["filename3"].rString(), "x");
    EXPECT_EQ(passed[2]->item["nsdata"]["filename3"].rString(), "") << "the first emitted record is empty";
}

TEST_F(Neig, HandlesComeFromTheFrontAndReturnWhenTheLastPointLeaves) {
    start(4);  // delay 3, tracks longer than 2 frames are emitted
    stream(14, [](int f) {
        std::vector<In> points;
        // Frame 5 is the last of hash 500, marked by btouch 1.
        if (f <= 5) points.push_back(In{500, 10, 10, f == 5 ? 1 : 2});
        points.push_back(still(700, 200, 200));
        // The last point of 500 is in record 5, which item 8 emits, so handle 0 is free again by
        // the time 900 arrives in frame 9.
        if (f >= 9) points.push_back(still(900, 400, 300));
        return points;
    });
    std::vector<Out> all = outs();
    // Record f is emitted by item f + 3, at index f + 2.
    EXPECT_EQ(all[3].byHandle.count(0), 1u) << "hash 500 took handle 0";
    EXPECT_EQ(all[3].byHandle.count(1), 1u) << "hash 700 took handle 1";
    EXPECT_EQ(all[2 + 5].byHandle.at(0).btouch, 1);
    EXPECT_EQ(all[2 + 9].byHandle.count(0), 1u) << "hash 900 got the returned handle 0";
    // The positions tell which track is behind a handle: 400 belongs to hash 900 and 200 to hash
    // 700, which kept handle 1 throughout.
    EXPECT_EQ(all[2 + 9].byHandle.at(0).x, 400);
    EXPECT_EQ(all[2 + 9].byHandle.at(1).x, 200);
}

// Four tracks of 6, 3, 4 and 1 frames start together in frame 1 and take handles 0 to 3 in that
// order. Record 1 comes out with item 10, when all four have ended or been fed in full, so their
// lengths are settled.
TEST_F(Neig, ShortTracksAreDroppedAndFilename4IsPreferred) {
    start(10);  // emitted when longer than 3 frames
    stdout_of([&] {
        for (int f = 1; f <= 6; ++f) {
            std::vector<In> points{still(1, 50, 50)};
            if (f <= 3) points.push_back(In{2, 100, 100, f == 3 ? 1 : 2});
            if (f <= 4) points.push_back(In{3, 150, 150, f == 4 ? 1 : 2});
            if (f == 1) points.push_back(In{4, 200, 200, 1});
            psv record = record_of(points, "f" + std::to_string(f));
            // Both names are present; the output must show the g name under filename3, and
            // read_out checks that filename4 is gone.
            record.declare("filename4", "g" + std::to_string(f), true);
            step.putCopy(item_with(record));
        }
        step.putCopy(make_end());
    });
    std::vector<Out> all = outs();
    ASSERT_EQ(all.size(), 15u);
    // Record 1 at index 1 + 10 - 2, after nine empty records.
    const Out& first = all[9];
    EXPECT_EQ(first.file, "g1");
    EXPECT_EQ(first.byHandle.size(), 2u) << "the tracks of 6 and 4 frames";
    EXPECT_EQ(first.byHandle.count(0), 1u);
    EXPECT_EQ(first.byHandle.count(2), 1u);
    EXPECT_EQ(first.byHandle.count(1), 0u) << "3 frames are too few";
    EXPECT_EQ(first.byHandle.count(3), 0u) << "a track of one point";
}

namespace {

// The scene of a join: neighbours 1 .. 4 around the track 10, which ends in
// frame 7; track 20 starts in frame `restart` near where 10 ended.
// Neighbours 3 and 4 move 5 px a frame when `moving` says so.
std::vector<In> join_scene(int f, int restart, int moving) {
    std::vector<In> points;
    const float centre = 320, middle = 240;
    const float offsets[4][2] = {{-30, -20}, {30, -20}, {-30, 25}, {30, 25}};
    for (int n = 0; n < 4; ++n) {
        // `moving` counts from the end: 1 moves hash 4 alone, 2 moves hashes 3 and 4, 0 moves
        // none. From the exit in frame 7 to a restart in frame 10 a moving neighbour shifts by 15
        // px while track 20 starts 1 px from the exit, so it does not agree with the join.
        const float shift = n >= 4 - moving ? 5.0f * f : 0.0f;
        // The neighbours come first in each frame, which gives them handles 0 to 3 and track 10
        // handle 4.
        points.push_back(In{n + 1, centre + offsets[n][0] + shift, middle + offsets[n][1], 2, n});
    }
    // The mask is nonzero so that the exit point has something to show when a join prints it.
    if (f <= 7) points.push_back(In{10, centre, middle, f == 7 ? 1 : 2, 0x1f});
    // A restart of 7 or less makes both tracks live at once; with 10, frames 8 and 9 have neither.
    if (f >= restart) points.push_back(In{20, centre + 1, middle, 2, 0});
    return points;
}

}  // namespace

// Follows one join through the output: the exit point, the two frames filled in, and the later
// track under the old handle.
TEST_F(Neig, TrackBrokenForTwoFramesJoinsWithThreeConsistentNeighbours) {
    start(10);
    std::string said = stream(24, [](int f) { return join_scene(f, 10, 1); });
    EXPECT_NE(said.find("              1 numRestored\n"), std::string::npos) << said;
    EXPECT_NE(said.find("Mask:\n"), std::string::npos) << "the exit point's mask is shown";
    std::vector<Out> all = outs();
    ASSERT_EQ(all.size(), 24u + 9);
    const int E = 4;  // handles 0 .. 3 went to the neighbours
    // Record f at index f + hist - 2 for hist 10, so frame 1 is all[9] and frame 24 is all[32],
    // the last.
    auto frame = [&](int f) -> const Out& { return all[f + 8]; };
    EXPECT_EQ(frame(6).byHandle.at(E).btouch, 2);
    // The point was fed with btouch 1; the join turns it into 2, as the track no longer ends
    // there.
    EXPECT_EQ(frame(7).byHandle.at(E).btouch, 2) << "the exit point goes on now";
    for (int f : {8, 9}) {
        SCOPED_TRACE(f);
        ASSERT_EQ(frame(f).byHandle.count(E), 1u) << "a restored copy";
        // No point was fed for this track in frames 8 and 9; the copy stands where the exit point
        // stood, at x = 320.
        EXPECT_EQ(frame(f).byHandle.at(E).x, 320.0f);
        EXPECT_EQ(frame(f).byHandle.at(E).btouch, 2);
    }
    for (int f = 10; f <= 24; ++f) {
        SCOPED_TRACE(f);
        ASSERT_EQ(frame(f).byHandle.count(E), 1u) << "the younger track under the older handle";
        // 321 is the position of track 20, one px right of the centre, so its own points are
        // emitted and not further copies of the exit point.
        EXPECT_EQ(frame(f).byHandle.at(E).x, 321.0f);
        EXPECT_EQ(frame(f).byHandle.size(), 5u) << "no second handle for it";
    }
}

TEST_F(Neig, NoJoinWithTwoConsistentNeighboursOrAnOldCandidate) {
    struct Case {
        const char* name;
        int restart;
        int moving;
    };
    // The first case leaves two still neighbours, one fewer than the scene that joins. In the
    // second all four stand still, so what speaks against the join is that track 20 starts in
    // frame 5, before the exit in frame 7.
    const Case cases[] = {{"two consistent neighbours", 10, 2}, {"candidate from before the oldest frame", 5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        step.out.passed.clear();
        start(10);
        std::string said = stream(24, [&](int f) { return join_scene(f, c.restart, c.moving); });
        EXPECT_NE(said.find("              0 numRestored\n"), std::string::npos) << said;
        EXPECT_EQ(said.find("Mask:\n"), std::string::npos);
    }
}

TEST_F(Neig, VerbosePrintsSizesAndJoinTables) {
    psv header = neig_header(10, 1);
    stdout_of([&] { step.put(header); });
    std::string said = stream(20, [](int f) { return join_scene(f, 10, 0); });
    // These check the labels alone, each at the end of its line; the numbers before them are left
    // open.
    for (const char* tag : {" coords.size()\n", " edges.size()\n", " exitPointsHashes.size()\n", " maxCounter\n",
                            " cand.size()\n", " cn\n", " entries.size()\n", " flush_reps\n"}) {
        EXPECT_NE(said.find(tag), std::string::npos) << tag;
    }
    EXPECT_NE(said.find("       7       4       1       0       0       0\n"), std::string::npos)
        << "the join table row of E's exit point, before the join";
}

TEST_F(Neig, BrokenRecordsAreRefusedInOneLineAndTheWindowStillMoves) {
    struct Case {
        const char* name;
        std::function<void(psv&)> breakIt;
        const char* said;
    };
    // Makes a function that swaps one member for another array. It captures by value because the
    // cArray passed in is a temporary that is gone once the table of cases is built; a reference
    // would dangle.
    auto replace = [](const char* member, const cArray& value) {
        return [=](psv& record) {
            record.remove(member, true);
            record.declare(member, value, true);
        };
    };
    const Case cases[] = {
        {"short hash", replace("hash", cArray(Int, 1, 1, 1)), "cneig: [nsdata.hash] of 1 x 1 x 1 Int must be 2 x 1 x 1 Int"},
        {"mask of floats", replace("mask", cArray(Float, 2, 1, 1)), "cneig: [nsdata.mask]"},
        {"short coord", replace("coord", cArray(Float, 2, 1, 1)), "cneig: [nsdata.coord] of 2 x 1 x 1 Float must be 2 x 2 x 1"},
        {"no coord", [](psv& record) { record.remove("coord", true); }, "cneig: [nsdata.coord] not found"},
        {"no file name", [](psv& record) { record.remove("filename3", true); }, "cneig: [nsdata.filename3] not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        step.out.passed.clear();
        start(3);
        // Two points, so the shapes named in the messages are 2 x 1 x 1 for the lists and 2 x 2 x
        // 1 for coord.
        psv broken = record_of({still(1, 5, 5), still(2, 9, 9)}, "bad");
        c.breakIt(broken);
        std::string said = stdout_of([&] {
            step.putCopy(item_with(record_of({still(1, 5, 5)}, "a")));
            step.putCopy(item_with(broken));
            step.putCopy(item_with(record_of({still(1, 5, 5)}, "c")));
        });
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        std::vector<Out> all = outs();
        ASSERT_EQ(all.size(), 3u);
        // With hist 3 record a needs two more items to come out. Had the broken one not counted,
        // the third item would still carry an empty record.
        EXPECT_EQ(all[2].file, "a") << "the window moved for the broken record";
    }
}

TEST_F(Neig, PointsWithABadHashOrPositionAreSkippedAndCounted) {
    start(3);
    const float nan = std::nanf("");
    std::string said = stdout_of([&] {
        for (int f = 1; f <= 6; ++f) {
            // Four of the five points are bad: a hash below 0, a hash of 100000 (one past the
            // largest accepted), an x that is NaN and an infinite y. Only hash 3 remains.
            step.putCopy(item_with(record_of({In{-1, 5, 5}, still(3, 7, 7), In{100000, 6, 6}, In{4, nan, 1},
                                              In{5, 1, INFINITY}},
                                             "f")));
        }
    });
    // The number is per record; a sum over the six records would read 24.
    EXPECT_NE(said.find("              4 cneig: points skipped"), std::string::npos) << said;
    std::vector<Out> all = outs();
    ASSERT_EQ(all.size(), 6u);
    // Index 5 holds record 4. The skipped points took no handle, so hash 3 has handle 0 although
    // it comes second in the input.
    EXPECT_EQ(all[5].byHandle.size(), 1u);
    EXPECT_EQ(all[5].byHandle.at(0).x, 7.0f);
}

// Record 1 uses up all 100000 handles. Hash 0 ends in record 2, but that record is still in the
// window when item 3 starts hash 0 anew, so its handle has not come back and the new track finds
// none.
TEST_F(Neig, NewTrackWithoutAFreeHandleIsDroppedAndCounted) {
    start(3);
    std::vector<In> all(100000);
    // The remainders keep the points inside the 640 x 480 image.
    for (int h = 0; h < 100000; ++h) all[h] = still(h, static_cast<float>(h % 640), static_cast<float>(h % 480));
    std::string said = stdout_of([&] {
        step.putCopy(item_with(record_of(all, "full")));
        step.putCopy(item_with(record_of({In{0, 1, 1, 1}}, "end of 0")));
        step.putCopy(item_with(record_of({still(0, 2, 2)}, "0 again")));
    });
    EXPECT_NE(said.find("              1 cneig: new tracks dropped (no free handle)\n"), std::string::npos) << said;
    EXPECT_EQ(step.out.count(CT_DATA), 3);
}

TEST_F(Neig, SetUpRefusesHistOutsideItsRangeAndNeedsTheFrameSize) {
    // 2 and 65 are the nearest values on either side of the allowed range.
    for (int hist : {2, 0, -3, 65}) {
        SCOPED_TRACE(hist);
        psv header = neig_header(hist);
        EXPECT_EQ(thrown_by([&] { step.put(header); }),
                  "cneig: [cneig.hist] is " + std::to_string(hist) + ", it must lie in 3 to 64");
    }
    // The hist here is valid, so the missing width is what stops the set-up.
    psv noWidth = neig_header(3);
    noWidth.remove("dataX", true);
    EXPECT_EQ(thrown_by([&] { step.put(noWidth); }), "[dataX] not found");
    psv defaults = make_header(640, 480, nullptr);
    stdout_of([&] { step.put(defaults); });
    // One item in all: none of the five refused headers was passed on.
    ASSERT_EQ(step.out.passed.size(), 1u);
    EXPECT_EQ(step.out.passed[0].eventType, CT_HEADER);
    // No record was fed, yet the end still drains hist - 1 = 9 empty ones. The flush_reps printed
    // is one less than that.
    std::string said = stdout_of([&] { step.putCopy(make_end()); });
    EXPECT_EQ(step.out.count(CT_DATA), 9) << "the default hist is 10";
    EXPECT_NE(said.find("              8 flush_reps\n"), std::string::npos) << said;
}

TEST_F(Neig, DrainsAreCopiesAndASecondEndSendsNothingMore) {
    start(4);
    stdout_of([&] { step.putCopy(item_with(record_of({still(1, 5, 5)}, "a"))); });
    psv end = make_end();
    end.declare("mark", 5, true);
    std::string said = stdout_of([&] {
        // Goes in by put and not putCopy, so that anything a drain wrote into the item would be
        // seen in `end` afterwards.
        step.put(end);
        step.putCopy(make_end());
    });
    // The fed record and 3 drains. A second round of drains at the second end would make it 7.
    EXPECT_EQ(step.out.count(CT_DATA), 4);
    EXPECT_EQ(step.out.count(CT_END), 2);
    EXPECT_FALSE(end.isFound("nsdata")) << "the drains did not write into the end item";
    for (const PassedItem* drain : step.out.ofType(CT_DATA)) EXPECT_TRUE(drain->item.isFound("nsdata"));
    EXPECT_NE(said.find("flush::"), std::string::npos) << said;
    EXPECT_NE(said.find("cpuNeigFilter time = "), std::string::npos) << said;
}

namespace {

// Lanes of tracks drifting together: a lane's track ends after a random
// life, the lane rests for up to two frames and a new hash goes on from
// where the old one stopped (or, with jumpBelow > 0, from a jump of
// jumpAbove to jumpBelow px to the right of it), so that broken tracks are
// joined.
std::vector<std::vector<In>> random_stream(uint32_t seed, int lanes, int frames,
                                           int longestLife = 24, float jumpAbove = 0,
                                           float jumpBelow = 0) {
    // The recorded digests depend on each number drawn here and on the order of the draws: one
    // draw more or less shifts all that follow. The engine is fixed by the standard but the
    // distributions are not, so another standard library may give other streams.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> px(0, 640), py(0, 480), jitter(-0.3f, 0.3f);
    std::uniform_int_distribution<int> life(2, longestLife), rest(0, 2), mask(0, 0xffffff);
    struct Lane {
        float x, y;
        int hash, left, resting;
    };
    int nextHash = 0;
    std::vector<Lane> all(lanes);
    for (Lane& lane : all) lane = {px(rng), py(rng), nextHash++, life(rng), 0};
    std::vector<std::vector<In>> stream(frames);
    for (int f = 0; f < frames; ++f) {
        for (Lane& lane : all) {
            // A resting lane drifts on as well, so its next track starts where the old one would
            // have been by then, not where it was last seen.
            lane.x += 1.5f + jitter(rng);
            lane.y += 0.5f + jitter(rng);
            if (lane.resting > 0) {
                // The frame in which the count reaches 0 sets up the new track but adds no point.
                // With resting 1 after an end in frame f, frame f + 1 stays empty and f + 2 has
                // the first new point; the gap is thus 1 to 3 frames.
                if (--lane.resting == 0) {
                    // The remainder keeps hashes below 100000, beyond which the step skips points.
                    lane = {lane.x, lane.y, nextHash++ % 100000, life(rng), 0};
                    // Without a jump nothing is drawn, so streams that don't ask for one keep
                    // their numbers.
                    if (jumpBelow > 0)
                        lane.x += std::uniform_real_distribution<float>(jumpAbove, jumpBelow)(rng);
                }
                continue;
            }
            const bool last = --lane.left == 0;
            stream[f].push_back({lane.hash, lane.x, lane.y, last ? 1 : 2, mask(rng)});
            if (last) lane.resting = rest(rng) + 1;
        }
    }
    return stream;
}

// Lanes on a lattice over the image, each living in generations of `life`
// frames that start at lane % life; a generation lies 311 px to the side of
// the one before, so that tracks are seldom joined and many points have
// only far neighbours.
std::vector<std::vector<In>> lattice_stream(int lanes, int frames, int life) {
    std::vector<std::vector<In>> stream(frames);
    for (int f = 0; f < frames; ++f) {
        for (int l = 0; l < lanes; ++l) {
            const int offset = l % life;
            // The staggered start spreads the ends over the frames: with 3000 lanes and a life of
            // 30, 100 lanes end in each frame once all are running.
            if (f < offset) continue;
            const int g = (f - offset) / life, age = (f - offset) % life;
            // The hash alternates between two values per lane, so it comes back every second
            // generation. With 3000 lanes and life 30, lane 31 has hash 31 at x = 522 from frame 1
            // and hash 3031 at x = 203 from frame 31.
            stream[f].push_back({l + lanes * (g % 2), 5.0f + (l * 37 + (g % 2) * 311) % 630,
                                 5.0f + (l * 53) % 470 + 0.1f * age, age == life - 1 ? 1 : 2, l});
        }
    }
    return stream;
}

// The records of `stream` with their points in reverse order and, for every
// seventh point, a second point under the same hash 2 px beside it.
std::vector<std::vector<In>> with_repeated_hashes(std::vector<std::vector<In>> stream) {
    for (std::vector<In>& points : stream) {
        std::vector<In> doubled(points.rbegin(), points.rend());
        // Twins are taken at indices 0, 7, 14 of the original order and appended after all the
        // reversed points, so each comes later in the record than its original; 15 points become
        // 18.
        for (size_t i = 0; i < points.size(); i += 7) {
            In twin = points[i];
            twin.x += 2;
            doubled.push_back(twin);
        }
        points = doubled;
    }
    return stream;
}

// Lanes along the image border and just outside it (on x = 0, x = 640,
// y = 0, y = 480 and a pixel beyond), creeping along the edge together,
// with two empty frames halfway; every `jumpEvery`-th frame all points
// move to new random places.
std::vector<std::vector<In>> border_stream(uint32_t seed, int lanes, int frames, int jumpEvery) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> along(0, 1), step(-0.5f, 1.5f);
    std::uniform_int_distribution<int> side(0, 7), life(3, 20), mask(0, 0xffffff);
    const float edges[] = {0.0f, 640.0f, -1.0f, 641.0f};
    struct Lane {
        float x, y;
        int hash, left;
    };
    auto place = [&](Lane& lane) {
        // Eight equally likely lines: 0 to 3 are the vertical ones in `edges`, 4 to 7 the
        // horizontal ones.
        const int s = side(rng);
        if (s < 4) {
            lane.x = edges[s];
            lane.y = 480.0f * along(rng);
        } else {
            lane.x = 640.0f * along(rng);
            lane.y = s == 4 ? 0.0f : s == 5 ? 480.0f : s == 6 ? -1.0f : 481.0f;
        }
    };
    int nextHash = 0;
    std::vector<Lane> all(lanes);
    for (Lane& lane : all) {
        lane = {0, 0, nextHash++, life(rng)};
        place(lane);
    }
    std::vector<std::vector<In>> stream(frames);
    for (int f = 0; f < frames; ++f) {
        // With jumpEvery 3 the jumps fall on frames 2, 5, 8 and so on; 1000 in a stream of 40
        // frames means no jump at all.
        const bool jump = f % jumpEvery == jumpEvery - 1;
        // One draw per frame for all lanes, so that neighbours keep their distance and can agree
        // on a join.
        const float drift = step(rng);
        for (Lane& lane : all) {
            if (jump) {
                place(lane);
            } else if (lane.x == 0.0f || lane.x == 640.0f || lane.x == -1.0f || lane.x == 641.0f) {
                lane.y += drift;
            } else {
                lane.x += drift;
            }
            // Comes after the move and before the life is counted: in frames 20 and 21 of 40 the
            // lanes creep on but lose no life.
            if (f == frames / 2 || f == frames / 2 + 1) continue;  // empty frames: the lane waits
            const bool last = --lane.left == 0;
            stream[f].push_back({lane.hash, lane.x, lane.y, last ? 1 : 2, mask(rng)});
            // The next track starts in the following frame from the same place, without the rest
            // that random_stream gives.
            if (last) lane = {lane.x, lane.y, nextHash++ % 100000, life(rng)};
        }
    }
    return stream;
}

}  // namespace

TEST_F(Neig, StreamsGiveTheRecordedOutput) {
    struct Case {
        const char* name;
        std::vector<std::vector<In>> records;
        int hist, verbose;
        // Begins with a space, so that 464 is not found inside a longer number such as 1464.
        const char* restored;
        uint64_t digest;
    };
    // Digests of the records and of the printed lines without timings, as
    // the step gave them before its table walks were made compact (the first
    // three), before its neighbour lists and join search were laid out anew
    // (up to the lattices) and before its neighbour lists were made from one
    // stream (the border streams) or before exits without a joinable point
    // near were passed over (the resumed streams).
    const Case cases[] = {
        {"random 1", random_stream(1, 600, 40), 10, 1, " 464 numRestored\n",
         8296895975023408589ULL},
        {"random 2", random_stream(2, 300, 30), 3, 1, "   3 numRestored\n",
         13638334035062109979ULL},
        {"random 3", random_stream(3, 1500, 30), 7, 1, " 639 numRestored\n",
         10260864718594886779ULL},
        {"random 4 quiet", random_stream(4, 2000, 36), 10, 0, " 1264 numRestored\n",
         4998578081452284933ULL},
        {"random 5 hist 64", random_stream(5, 300, 150, 90), 64, 0, " 117 numRestored\n",
         5376398535803920294ULL},
        {"random 6 hist 4", random_stream(6, 800, 30), 4, 1, " 19 numRestored\n",
         8926363557536097510ULL},
        {"repeated hashes", with_repeated_hashes(random_stream(7, 500, 30)), 9, 1,
         " 289 numRestored\n", 11799511885066106607ULL},
        {"lattice", lattice_stream(3000, 70, 30), 10, 0, " 0 numRestored\n",
         3934281111535839947ULL},
        {"lattice short lives", lattice_stream(1200, 40, 7), 6, 1, " 0 numRestored\n",
         17268758446388416647ULL},
        {"border, empty frames", border_stream(8, 1500, 40, 1000), 10, 1, " 1273 numRestored\n",
         4401488515733195919ULL},
        {"border, all jump", border_stream(9, 800, 40, 3), 7, 1, " 5 numRestored\n",
         7244934713921565798ULL},
        {"all jump, repeated hashes", with_repeated_hashes(border_stream(10, 900, 30, 6)), 5, 0,
         " 725 numRestored\n", 753375370244529632ULL},
        // Resumed tracks near the offset a join allows, and far beyond it.
        {"resumed near the limit", random_stream(11, 1500, 40, 24, 3.5f, 4.5f), 10, 1,
         " 739 numRestored\n", 4446220336452337723ULL},
        {"resumed far off", random_stream(12, 1500, 40, 24, 6.0f, 40.0f), 10, 0,
         " 144 numRestored\n", 15060965490440981581ULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new step for each case, so no handles or window contents carry over from the one
        // before.
        StepUnderTest fresh{pixworks(), "cneig"};
        psv header = neig_header(c.hist, c.verbose);
        const int frames = static_cast<int>(c.records.size());
        const std::string said = stdout_of([&] {
            fresh.put(header);
            for (int f = 0; f < frames; ++f)
                fresh.putCopy(item_with(record_of(c.records[f], "f" + std::to_string(f))));
            fresh.putCopy(make_end());
        });
        OutputDigest digest;
        std::istringstream lines(said);
        // Lines with timings differ from run to run and would change the digest.
        for (std::string line; std::getline(lines, line);)
            if (line.find("time") == std::string::npos) digest.add(line);
        for (const PassedItem* passed : fresh.out.ofType(CT_DATA)) {
            psv record = passed->item["nsdata"];
            digest.add(record["filename3"].rString());
            // An empty record adds just its name, so a shift of the window still shows in the
            // digest.
            if (!record.isFound("btouch")) continue;
            // The order of the keys is part of the digest; changing it changes the recorded
            // values.
            for (const char* key : {"hash", "btouch", "mask", "coord"}) {
                const cArray& a = record[key].rCa();
                // Int and Float elements both take 4 bytes, so one factor serves the four arrays;
                // coord with n points gives 8n bytes.
                digest.add(a.data, static_cast<size_t>(a.dx) * a.dy * a.dz * 4);
            }
        }
        EXPECT_NE(said.find(c.restored), std::string::npos) << "joins made";
        EXPECT_EQ(digest.value, c.digest);
    }
}

// The end item of a camera carries its last frame: the drains do not, and a
// later step that fails on one ends the drains, so a second end (the
// stage's own) brings no record after the end.
TEST_F(Neig, DrainsCarryNoFrameAndAFailingLaterStepEndsThem) {
    start(4);
    stdout_of([&] { step.putCopy(item_with(record_of({still(1, 5, 5)}, "a"))); });
    TestFrame last(fmt::u_1x16, 8, 4);
    psv end = make_end();
    end.declare("handle", static_cast<int>(last.handle()), true);
    int drains = 0, framed = 0;
    // Set after the record was fed, so the counters see the drains alone.
    step.out.onItem = [&](psv& item) {
        // The end items come through here too and must not count as drains.
        if (event_type(item) != CT_DATA) return;
        if (item.isFound("handle") || item.isFound("data")) ++framed;
        // hist 4 calls for three drains, so a failure at the second leaves one unsent; if the step
        // went on, or the second end drained again, `drains` would pass 2.
        if (++drains == 2) throw "a later step fails";
    };
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrown_by([&] { step.put(end); }), "a later step fails");
    step.putCopy(make_end());
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(drains, 2);
    EXPECT_EQ(framed, 0) << "drains with a frame";
    EXPECT_EQ(step.out.count(CT_DATA), 2) << "the record fed and the first drain";
    // The first end item is still passed on although its drains were cut short; the second end
    // follows it.
    ASSERT_EQ(step.out.count(CT_END), 2);
    EXPECT_EQ(step.out.passed.back().eventType, CT_END);
}
