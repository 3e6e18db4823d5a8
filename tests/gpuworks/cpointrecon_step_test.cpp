// The step cpointrecon on its own: set-up, the collection of records, the
// end of the stream in every mode with the reconstruction and the meshing
// replaced, the progress items it sends and the process-wide state it owns.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cpointrecon.h"
#include "handles.h"
#include "pointCloudResult.h"
#include "progress_items.h"
#include "recon_builder.h"
#include "recon_test_support.h"
#include "support/event_items.h"
#include "support/step_harness.h"

namespace {

using recon_build::ReconDataBuilder;
using recon_build::Track;
using recon_test::capturedStdout;
using recon_test::makeRecord;
using recon_test::RecordPoint;
using recon_test::thrownText;

constexpr int kWidth = 640, kHeight = 480;

// A stream header of the step with the parameters of the core's tests and
// "firstView" and "maxViews" set.
psv stepHeader(int firstView = 0, int maxViews = 0, int debug = 0) {
    psv header = make_header(kWidth, kHeight, "CPU::u_1x16");
    psv params = scene::reconParamsBlock();
    params["recon"]["initSeg"]["firstView"].rInt() = firstView;
    params["recon"]["initSeg"]["maxViews"].rInt() = maxViews;
    params["iDebugMode"].rInt() = debug;
    header.declare("params", params.rNs(), true);
    return header;
}

// A frame's data item with a record of one point named `name` and a marker.
psv recordItem(const std::string& name, int frame, bool btouch = true) {
    psv item = make_item(CT_DATA);
    psv record = makeRecord({{frame + 1, 10.0f, 20.0f, 1}}, name);
    if (!btouch) record.remove("btouch", true);
    item.declare("nsdata", record.rNs(), true);
    item.declare("frame", frame, true);
    return item;
}

std::string recordName(int k) {
    char name[16];
    std::snprintf(name, sizeof name, "rec%02d", k);
    return name;
}

// One step linked to a collector; the entries of flush replaced for the
// test and restored after it; stdout of each call collected.
class StepRun {
public:
    StepRun()
        : previousRun(cPointRecon::installReconstruction({})),
          previousMesh(cPointRecon::installMeshing({})) {
        harness_pool();  // the failure count lives in the pool
        cPointRecon::installReconstruction(previousRun);
        cPointRecon::installMeshing(previousMesh);
        step = std::make_unique<cPointRecon>();
        step->setNext(&out);
    }
    ~StepRun() {
        step.reset();
        cPointRecon::installReconstruction(previousRun);
        cPointRecon::installMeshing(previousMesh);
    }
    void put(psv item) {
        printed += capturedStdout([&] { step->put(item); });
    }
    // The thrown text of put; "" when nothing was thrown.
    std::string refused(psv item) {
        std::string thrown;
        printed += capturedStdout([&] { thrown = thrownText([&] { step->put(item); }); });
        return thrown;
    }

    ReconstructionEntry previousRun;
    MeshingEntry previousMesh;
    std::unique_ptr<cPointRecon> step;
    Collector out;
    std::string printed;
};

std::vector<std::string> takenNames() { return cloudResults->filenames; }

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(CPointReconStep, PutDataTakesRecordsByTheSkipTheCountdownAndTheBrokenFrameRules) {
    struct Item {
        float factor = 1.0f;
        bool hasFactor = false;
        bool btouch = true;
    };
    struct Case {
        const char* name;
        int firstView;
        int maxViews;
        std::vector<Item> items;
        std::vector<int> taken;
        const char* line;
    };
    const Item sound{};
    auto factor = [](float f) { return Item{f, true, true}; };
    const Item noBtouch{1.0f, false, false};
    auto sounds = [&](int n) { return std::vector<Item>(static_cast<size_t>(n), sound); };
    auto brokenAt = [&](int n, int at) {
        std::vector<Item> items = sounds(n);
        items[static_cast<size_t>(at)] = factor(0.29f);
        return items;
    };
    const Case cases[] = {
        {"firstView -1 takes the first", -1, 0, sounds(3), {0, 1, 2}, nullptr},
        {"firstView 0 takes the first", 0, 0, sounds(3), {0, 1, 2}, nullptr},
        {"firstView 3 skips three", 3, 0, sounds(5), {3, 4}, nullptr},
        {"factor exactly 0.3 is sound", 0, 0, {sound, factor(0.3f), sound}, {0, 1, 2}, nullptr},
        {"factor NaN is sound", 0, 0, {sound, factor(NAN), sound}, {0, 1, 2}, nullptr},
        {"broken at 4 images clears and skips four",
         0,
         0,
         brokenAt(10, 4),
         {8, 9},
         "seems broken first images ,clear"},
        {"broken at 10 images stops reading",
         0,
         0,
         brokenAt(14, 10),
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "seems broken end images ,stop read"},
        {"a record without btouch counts for nothing",
         1,
         0,
         {noBtouch, sound, noBtouch, sound},
         {3},
         nullptr},
        {"maxViews 3 takes three", 0, 3, sounds(5), {0, 1, 2}, nullptr},
        {"maxViews 3 after firstView 1", 1, 3, sounds(6), {1, 2, 3}, nullptr},
        {"maxViews 0 takes all", 0, 0, sounds(6), {0, 1, 2, 3, 4, 5}, nullptr},
        {"maxViews counts again after a clear",
         0,
         3,
         brokenAt(12, 4),
         {8, 9, 10},
         "seems broken first images ,clear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRun run;
        run.put(stepHeader(c.firstView, c.maxViews));
        for (size_t k = 0; k < c.items.size(); ++k) {
            psv item =
                recordItem(recordName(static_cast<int>(k)), static_cast<int>(k), c.items[k].btouch);
            if (c.items[k].hasFactor) item.declare("factor", c.items[k].factor, true);
            run.put(item);
        }
        std::vector<std::string> want;
        for (int k : c.taken) want.push_back(recordName(k));
        EXPECT_EQ(takenNames(), want);
        EXPECT_EQ(pointRef->countCameras, static_cast<int>(want.size()));
        EXPECT_EQ(run.step->inputMode, 1);
        const auto data = run.out.ofType(CT_DATA);
        ASSERT_EQ(data.size(), c.items.size()) << "every item goes on";
        for (size_t k = 0; k < data.size(); ++k) {
            EXPECT_FALSE(data[k]->item.isFound("nsdata"));
            EXPECT_EQ(data[k]->item["frame"].rInt(), static_cast<int>(k)) << "in order";
            EXPECT_EQ(data[k]->item.isFound("factor"), c.items[k].hasFactor);
        }
        if (c.line != nullptr) {
            const std::string line =
                std::string(15 - std::min<size_t>(15, std::strlen(c.line)), ' ') + c.line + " \"" +
                c.line + "\"\n";
            EXPECT_EQ(countOf(run.printed, line), 1u) << run.printed;
        }
    }
}

TEST(CPointReconStep, PutDataReadsAPointCloudAndNotesAMesh) {
    StepRun run;
    run.put(stepHeader());
    // A "pns" that another run saved, with a record and a mesh in the same item.
    ReconDataBuilder(kWidth, kHeight)
        .images(2)
        .resultPoint({1, 2, 3}, {4, 5, 6}, 0)
        .fill(*pointRef, *cloudResults);
    psv item = make_item(CT_DATA);
    capturedStdout([&] { cloudResults->save(item); });
    cloudResults->bigBpData.clear();
    item.declare("nsdata", makeRecord({{1, 1.0f, 1.0f, 1}}).rNs(), true);
    item.declare("tria", cNameSpace(), true);
    run.put(item);
    EXPECT_EQ(run.step->inputMode, 3) << "the last test wins";
    ASSERT_EQ(cloudResults->bigBpData.size(), 1u);
    EXPECT_EQ(cloudResults->bigBpData[0].z, 3.0);
    EXPECT_TRUE(cloudResults->correctionOn);
    const PassedItem& passed = *run.out.ofType(CT_DATA).at(0);
    EXPECT_FALSE(passed.item.isFound("pns"));
    EXPECT_FALSE(passed.item.isFound("nsdata"));
    EXPECT_TRUE(passed.item.isFound("tria"));

    psv broken = make_item(CT_DATA);
    broken.declare("pns", cNameSpace(), true);
    broken.declare("frame", 7, true);
    EXPECT_EQ(run.refused(broken), "pointCloudResult::read: [pns.W] not found");
    EXPECT_EQ(run.out.count(CT_DATA), 1) << "a refused pns goes no further";
    EXPECT_EQ(cloudResults->bigBpData.size(), 1u);
}

TEST(CPointReconStep, InitSetsUpTheRunAndRefusesMissingOrWrongKeys) {
    {
        StepRun run;
        run.put(stepHeader(-1, 0, 1));
        EXPECT_EQ(getDebugMode(), 1);
        EXPECT_NE(run.printed.find("in_init::Int dataX = 640;"), std::string::npos) << run.printed;
        EXPECT_EQ(run.out.count(CT_HEADER), 1);
        ASSERT_NE(pointRef, nullptr);
        EXPECT_EQ(pointRef->W, kWidth);
        EXPECT_EQ(pointRef->H, kHeight);
        EXPECT_EQ(cloudResults->W, kWidth);
        EXPECT_EQ(cloudResults->center.x, 320.0f);
        EXPECT_EQ(cloudResults->DF_ANGLE, 40.0f);
        EXPECT_NE(cloudResults->pixelScale.x, 0.0f);
        EXPECT_EQ(run.step->viewsToSkip, 0);
        EXPECT_EQ(reconParams()["recon"]["initSeg"]["firstView"].rInt(), -1);
        EXPECT_EQ(reconParams().get(), run.step->params.get()) << "the step's own copy";
        // A second header makes the state anew, without the debug switch.
        cloudResults->filenames.push_back("old");
        run.put(stepHeader(0, 0, 0));
        EXPECT_EQ(getDebugMode(), 0);
        EXPECT_TRUE(cloudResults->filenames.empty());
    }
    EXPECT_EQ(pointRef, nullptr) << "the step frees the state it made";
    EXPECT_EQ(cloudResults, nullptr);

    struct Case {
        const char* name;
        std::function<void(psv&)> edit;
        const char* error;
    };
    const Case cases[] = {
        {"no params", [](psv& h) { h.remove("params", true); }, "[params] not found"},
        {"no dataX", [](psv& h) { h.remove("dataX", true); }, "[dataX] not found"},
        {"no dataY", [](psv& h) { h.remove("dataY", true); }, "[dataY] not found"},
        {"no firstView", [](psv& h) { h["params"]["recon"]["initSeg"].remove("firstView", true); },
         "[firstView] not found"},
        {"no maxViews", [](psv& h) { h["params"]["recon"]["initSeg"].remove("maxViews", true); },
         "[maxViews] not found"},
        {"no maxPointTransLen",
         [](psv& h) { h["params"]["recon"]["iterate"].remove("maxPointTransLen", true); },
         "[maxPointTransLen] not found"},
        {"no cross_add", [](psv& h) { h["params"]["recon"]["iterate"].remove("cross_add", true); },
         "[cross_add] not found"},
        {"negative mergeCameras",
         [](psv& h) { h["params"]["recon"]["iterate"]["mergeCameras"].rInt() = -1; },
         "cpointrecon: [recon.iterate.mergeCameras] is -1, it must be at least 0"},
        {"no inliersPerc",
         [](psv& h) { h["params"]["recon"]["iterate"].remove("inliersPerc", true); },
         "[inliersPerc] not found"},
        {"iDebugMode a Float",
         [](psv& h) {
             h["params"].remove("iDebugMode", true);
             h["params"].declare("iDebugMode", 1.0f, true);
         },
         "iDebugMode"},
        {"firstView a Float",
         [](psv& h) {
             h["params"]["recon"]["initSeg"].remove("firstView", true);
             h["params"]["recon"]["initSeg"].declare("firstView", 1.0f, true);
         },
         "[firstView] must be Int"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRun run;
        psv header = stepHeader();
        c.edit(header);
        const std::string thrown = run.refused(header);
        EXPECT_NE(thrown.find(c.error), std::string::npos) << thrown;
        EXPECT_EQ(run.out.count(CT_HEADER), 0);
        EXPECT_EQ(pointRef, nullptr) << "nothing is made";
    }
    StepRun run;
    EXPECT_NE(run.refused(recordItem("a", 0)).find("before any stream header"), std::string::npos);
}

TEST(CPointReconStep, AProcessHoldsOneStep) {
    auto first = std::make_unique<cPointRecon>();
    EXPECT_EQ(thrownText([] { cPointRecon second; }),
              "cpointrecon: a process runs one reconstruction step, and one exists already");
    first.reset();
    cPointRecon again;
    EXPECT_STREQ(again.className(), "cPointRecon");
}

TEST(CPointReconStep, TheLibraryMakesTheStepWithItsTypes) {
    StepLibrary library(GPUWORKS_LIBRARY);
    EXPECT_EQ(library.typeIn("cpointrecon"), "ANY::ANY");
    EXPECT_EQ(library.typeOut("cpointrecon"), "ANY::ANY");
    std::unique_ptr<cChain> step = library.create("cpointrecon");
    EXPECT_STREQ(step->className(), "cPointRecon");
    EXPECT_EQ(step->typeIn, "ANY::ANY");
    std::string thrown;
    try {
        library.create("cpointrecon");
    } catch (const char* text) {
        thrown = text;
    }
    EXPECT_NE(thrown.find("one exists already"), std::string::npos) << thrown;
}

const std::string kTimeLine = "cPointRecon time =          0 sec \n";
const std::string kNoTracks = "              0 pointRef->vtable.size()\n";

TEST(CPointReconStep, FlushWithoutAResultPrintsItsLinesAndPassesTheEndOn) {
    struct Case {
        const char* name;
        std::function<void(StepRun&)> feed;
        int mode;
    };
    const Case cases[] = {
        {"mode 0", [](StepRun&) {}, 0},
        {"mode 3",
         [](StepRun& run) {
             psv item = make_item(CT_DATA);
             item.declare("tria", cNameSpace(), true);
             run.put(item);
         },
         3},
        {"mode 1 without tracks", [](StepRun& run) { run.put(recordItem("a", 0)); }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRun run;
        bool called = false;
        cPointRecon::installReconstruction({[&](cPointRecon&, psv&) { called = true; },
                                            [&](cPointRecon&, psv&) { called = true; }});
        cPointRecon::installMeshing([&](cPointRecon&) { called = true; });
        run.put(stepHeader(c.mode == 1 ? 5 : 0));
        c.feed(run);
        EXPECT_EQ(run.step->inputMode, c.mode);
        run.printed.clear();
        psv end = make_end();
        end.declare("nsdata", cNameSpace(), true);
        run.put(end);
        EXPECT_FALSE(called);
        EXPECT_EQ(run.printed,
                  kNoTracks +
                      "flush::Int eventType = 1003;\nflush::Struct nsdata { \nflush:: } \n" +
                      kTimeLine);
        ASSERT_EQ(run.out.count(CT_END), 1);
        EXPECT_FALSE(run.out.ofType(CT_END)[0]->item.isFound("nsdata"));
        EXPECT_EQ(run.out.passed.back().eventType, CT_END);
    }
}

// Records of `images` frames with 30 tracks over all of them, moving 3
// pixels per frame: enough for finalizeRead.
void feedSpanRecords(StepRun& run, int images) {
    for (int image = 0; image < images; ++image) {
        std::vector<RecordPoint> points;
        for (int t = 0; t < 30; ++t)
            points.push_back(
                {t, 10.0f + 3.0f * image, 100.0f + 7.0f * t, image == images - 1 ? 1 : 2});
        psv item = make_item(CT_DATA);
        item.declare("nsdata", makeRecord(points, recordName(image)).rNs(), true);
        run.put(item);
    }
}

TEST(CPointReconStep, FlushReconstructsInTheOrderOfItsLinesAndSendsTheResult) {
    StepRun run;
    std::vector<std::string> calls;
    cPointRecon::installReconstruction({[&](cPointRecon& step, psv& end) {
                                            calls.push_back("startRun");
                                            EXPECT_EQ(&step, run.step.get());
                                            EXPECT_FALSE(pointRef->mapLen.empty())
                                                << "after finalizeRead";
                                            storeStatus(end, "angle status");
                                        },
                                        [&](cPointRecon&, psv& out) {
                                            calls.push_back("defRun");
                                            EXPECT_EQ(out["status"].rString(), "angle status");
                                            EXPECT_EQ(out["eventType"].rInt(), CT_DATA);
                                            storeStatus(out, "run status");
                                            cloudResults->bigBpData = {{1, 2, 3}};
                                            cloudResults->bigBpDataColor = {{4, 5, 6}};
                                            cloudResults->bigBpDataSlice = {0};
                                            cloudResults->save(out);
                                        }});
    run.out.onItem = [&](psv& item) { calls.push_back("put " + std::to_string(event_type(item))); };
    run.put(stepHeader());
    feedSpanRecords(run, 20);
    calls.clear();
    run.printed.clear();
    run.put(make_end());
    EXPECT_EQ(calls, (std::vector<std::string>{"startRun", "defRun", "put 1002", "put 1003"}));
    const std::string& out = run.printed;
    const size_t lines[] = {out.find("             30 pointRef->vtable.size()\n"),
                            out.find("flush::Int eventType = 1003;\n"),
                            out.find("pointRef->finalizeRead \"pointRef->finalizeRead\"\n"),
                            out.find("      defRun GO \"defRun GO\"\n"),
                            out.find("      defRun OK \"defRun OK\"\n"),
                            out.find("putNext(out) OK \"putNext(out) OK\"\n"),
                            out.find(kTimeLine)};
    for (size_t i = 0; i < std::size(lines); ++i) {
        ASSERT_NE(lines[i], std::string::npos) << i << "\n" << out;
        if (i > 0) {
            EXPECT_LT(lines[i - 1], lines[i]) << i;
        }
    }
    const PassedItem& result = *run.out.ofType(CT_DATA).back();
    EXPECT_EQ(result.item["status"].rString(), "run status");
    EXPECT_EQ(result.item["pns"]["Points"].rCa().dy, 1);
    EXPECT_EQ(run.out.ofType(CT_END).back()->item["status"].rString(), "angle status")
        << "the end item carries the sweep's status";
}

// A stream header and an item with the "pns" of a record of one image.
void startPointCloudStream(StepRun& run) {
    run.put(stepHeader());
    psv item = make_item(CT_DATA);
    ReconDataBuilder(kWidth, kHeight).images(1).fill(*pointRef, *cloudResults);
    capturedStdout([&] { cloudResults->save(item); });
    run.put(item);
}

TEST(CPointReconStep, AFailureAtTheEndIsReportedAndTheEndStillGoesOn) {
    struct Case {
        const char* name;
        bool records;
        std::function<void()> install;
        const char* text;
    };
    auto failing = [](const char* text) { return [text](auto&&...) { throw text; }; };
    const Case cases[] = {
        {"finalizeRead", true, [] {}, "cpointrecon: finalizeRead: no track left for the segments"},
        {"startRun", true,
         [&] {
             cPointRecon::installReconstruction({failing("no angle"), [](cPointRecon&, psv&) {}});
         },
         "cpointrecon: no angle"},
        {"defRun", true,
         [&] {
             cPointRecon::installReconstruction({[](cPointRecon&, psv&) {}, failing("no slice")});
         },
         "cpointrecon: no slice"},
        // The run of the build refuses a sweep that would never end.
        {"default reconstruction", true, [] {},
         "cpointrecon: [recon.initSeg.angleInc] is 0: the angle sweep from 30 to 70 needs a step "
         "above 0"},
        {"meshing", false, [&] { cPointRecon::installMeshing(failing("no surface")); },
         "cpointrecon: no surface"},
        // The meshing pass itself, which needs the stage's GPU context.
        {"default meshing", false, [] {}, "cpointrecon: getGPU(): no GPU context on this thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRun run;
        c.install();
        if (c.records) {
            psv header = stepHeader();
            header["params"]["recon"]["initSeg"]["angleInc"].rInt() = 0;
            run.put(header);
            // Tracks over five frames are too short to keep.
            feedSpanRecords(run, std::string(c.name) == "finalizeRead" ? 5 : 20);
        } else {
            startPointCloudStream(run);
        }
        const int failures = failuresGoneOn();
        const int before = run.out.count(CT_DATA);
        run.printed.clear();
        run.put(make_end());
        const std::string text = c.text;
        EXPECT_NE(run.printed.find(text + " err\n"), std::string::npos) << run.printed;
        EXPECT_EQ(failuresGoneOn(), failures + 1);
        EXPECT_EQ(run.out.count(CT_DATA), before) << "no result";
        EXPECT_NE(run.printed.find(kTimeLine), std::string::npos);
        EXPECT_EQ(run.out.passed.back().eventType, CT_END);
    }
}

TEST(CPointReconStep, FlushSendsTheMeshAsTria) {
    StepRun run;
    bool empty = true;
    cPointRecon::installMeshing([&](cPointRecon& step) {
        if (empty) return;
        step.meshVertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0.5}};
        step.meshTriColors = {{255, 0, 0}, {0, 128, 255}};
        step.meshIndices = {{0, 1, 2}, {1, 3, 2}};
    });
    for (bool noVertices : {true, false}) {
        SCOPED_TRACE(noVertices ? "no vertices" : "a mesh");
        empty = noVertices;
        startPointCloudStream(run);
        run.out.passed.clear();
        run.put(make_end());
        if (noVertices) {
            EXPECT_EQ(run.out.count(CT_DATA), 0) << "nothing is sent";
            continue;
        }
        ASSERT_EQ(run.out.count(CT_DATA), 1);
        const psv& tria = run.out.ofType(CT_DATA)[0]->item["tria"];
        struct Want {
            const char* key;
            eType type;
            int rows;
        };
        for (const Want& w :
             {Want{"Vertices", Float, 4}, Want{"Tricolors", Float, 2}, Want{"Indices", Int, 2}}) {
            const cArray& a = tria[w.key].rCa();
            EXPECT_EQ(a.type, w.type) << w.key;
            EXPECT_EQ(a.dx, 3) << w.key;
            EXPECT_EQ(a.dy, w.rows) << w.key;
            EXPECT_EQ(a.dz, 1) << w.key;
        }
        EXPECT_EQ(*reinterpret_cast<const float*>(tria["Vertices"].rCa().getOffset(2, 3, 0)), 0.5f);
        EXPECT_EQ(*reinterpret_cast<const float*>(tria["Tricolors"].rCa().getOffset(1, 1, 0)),
                  128.0f);
        EXPECT_EQ(*reinterpret_cast<const int32_t*>(tria["Indices"].rCa().getOffset(1, 1, 0)), 3);
        EXPECT_EQ(run.out.passed.back().eventType, CT_END);
    }
    // An end item that already holds "tria" cannot take the mesh.
    startPointCloudStream(run);
    run.out.passed.clear();
    run.printed.clear();
    psv end = make_end();
    end.declare("tria", cNameSpace(), true);
    run.put(end);
    EXPECT_NE(run.printed.find("cpointrecon: [tria] already found err\n"), std::string::npos)
        << run.printed;
    EXPECT_EQ(run.out.count(CT_DATA), 0);
    EXPECT_EQ(run.out.count(CT_END), 1);
}

TEST(CPointReconStep, SendStatusPrintsKeepsAndStoresTheText) {
    StepRun run;
    run.put(stepHeader());
    sliceData slice;
    slice.fov = 41.5;
    ReconDataBuilder(kWidth, kHeight)
        .images(5)
        .slices({0, 1, 2, 3, 4}, {2, 2, 2, 2, 2}, 1)
        .current(slice)
        .fill(*pointRef, *cloudResults);
    run.step->sweepError = 12.0f;
    psv item = make_item(CT_DATA);
    std::string text;
    const std::string out = capturedStdout([&] { text = run.step->sendStatus(item, 2); });
    EXPECT_EQ(text, "angle=41.50 iter 2 deviation 3.00 div 1 ");
    EXPECT_EQ(out, text + " mess\n");
    EXPECT_EQ(run.step->statusText, text);
    EXPECT_EQ(item["status"].rString(), text);
}

TEST(CPointReconStep, PutPointsSendsACopyOfTheTemplateWithANewVisu) {
    struct Case {
        const char* name;
        std::function<psv()> templ;
        bool withPoints;
        bool printsOut;
    };
    const Case cases[] = {
        {"a data item", [] { return make_item(CT_DATA); }, true, false},
        {"a template holding visu",
         [] {
             psv t = make_item(CT_END);
             t.declare("visu", cNameSpace(), true);
             t["visu"].declare("old", 1, true);
             return t;
         },
         true, true},
        {"a template without eventType",
         [] {
             psv t;
             t.init(Struct);
             t.declare("frame", 4, true);
             return t;
         },
         true, true},
        {"no point at all", [] { return make_item(CT_DATA); }, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StepRun run;
        run.put(stepHeader());
        sliceData slice;
        if (c.withPoints) slice.GlobRes = {{1, 2, 3}, {4, 5, 6}};
        ReconDataBuilder(kWidth, kHeight).images(1).current(slice).fill(*pointRef, *cloudResults);
        psv templ = c.templ();
        const size_t members = templ.rNs().size();
        const std::string out = capturedStdout([&] { run.step->putPoints(templ); });
        EXPECT_EQ(templ.rNs().size(), members) << "the template is unchanged";
        EXPECT_EQ(out.find("out::") != std::string::npos, c.printsOut) << out;
        ASSERT_EQ(run.out.count(CT_DATA), 1);
        const psv& visu = run.out.ofType(CT_DATA)[0]->item["visu"];
        EXPECT_FALSE(visu.isFound("old"));
        if (c.withPoints) {
            EXPECT_EQ(visu["Points"].rCa().dy, 2);
            EXPECT_EQ(visu["Colors"].rCa().dy, 2);
        } else {
            EXPECT_TRUE(visu.rNs().empty());
        }
    }
}

TEST(CPointReconStep, PutPointsShowsTheSliceInTheCommonFrame) {
    StepRun run;
    run.put(stepHeader());
    reconParams()["recon"]["iterate"]["maxPointTransLen"].rFloat() = 1e6f;
    reconParams()["recon"]["iterate"]["transPerc"].rFloat() = 100.0f;
    // The common frame is the slice frame moved by (3, -2, 1).
    ReconDataBuilder b(kWidth, kHeight);
    b.images(4);
    sliceData slice;
    for (int k = 0; k < 4; ++k)
        slice.cid.push_back(
            recon_build::cameraLookingAt(k, {k * 0.5, 0, 8}, {}, kWidth, kHeight, 45.0f));
    for (int i = 0; i < 12; ++i) {
        const Point3d p{std::sin(i * 1.1), std::cos(i * 0.7), std::sin(i * 0.3) * 2.0};
        slice.GlobRes.push_back(p);
        slice.hashindices.push_back(i);
        b.track(Track{0, {{1, 1}}, {p.x + 3, p.y - 2, p.z + 1}, {0, 255, 0}, 1, 0});
    }
    b.current(slice).fill(*pointRef, *cloudResults);
    psv templ = make_item(CT_DATA);
    capturedStdout([&] { run.step->putPoints(templ); });
    const cArray& points = run.out.ofType(CT_DATA).at(0)->item["visu"]["Points"].rCa();
    // Group 1 first: the slice's points mapped; group 3 (the common points) after them.
    ASSERT_GE(points.dy, 24);
    for (int i = 0; i < 12; ++i) {
        const float* mapped = reinterpret_cast<const float*>(points.getOffset(0, i, 0));
        const float* common = reinterpret_cast<const float*>(points.getOffset(0, 12 + i, 0));
        EXPECT_NEAR(mapped[0], common[0], 1e-4) << i;
        EXPECT_NEAR(mapped[1], common[1], 1e-4) << i;
        EXPECT_NEAR(mapped[2], common[2], 1e-4) << i;
    }
}

TEST(CPointReconStep, PutPointsReportsFailuresCountsThemAndGoesOn) {
    StepRun run;
    run.put(stepHeader());
    ReconDataBuilder(kWidth, kHeight).images(1).current(sliceData()).fill(*pointRef, *cloudResults);
    run.out.onItem = [](psv&) { throw "viewer gone"; };
    int failures = failuresGoneOn();
    psv templ = make_item(CT_DATA);
    std::string out = capturedStdout([&] { run.step->putPoints(templ); });
    EXPECT_EQ(out, " putNext defun viewer gone");
    EXPECT_EQ(failuresGoneOn(), failures + 1);

    run.out.onItem = nullptr;
    psv notStruct;
    notStruct.init(Int);
    failures = failuresGoneOn();
    out = capturedStdout([&] { run.step->putPoints(notStruct); });
    EXPECT_EQ(out, " err defun MustBe pnt \n");
    EXPECT_EQ(failuresGoneOn(), failures + 1);
    EXPECT_EQ(run.out.count(0), 1) << "the item still goes on, as far as it was made";
}

// Runs in a directory of its own and comes back.
class InDirectory {
public:
    explicit InDirectory(const std::string& dir) : previous(getcwd(nullptr, 0), &free) {
        EXPECT_EQ(chdir(dir.c_str()), 0);
    }
    ~InDirectory() { EXPECT_EQ(chdir(previous.get()), 0); }

private:
    std::unique_ptr<char, decltype(&free)> previous;
};

TEST(CPointReconStep, TestPlyIsWrittenOnlyWithTheDebugSwitch) {
    const std::string dir = testing::TempDir();
    InDirectory here(dir);
    for (int debug : {0, 1}) {
        SCOPED_TRACE(debug);
        std::remove("tTest.ply");
        StepRun run;
        run.put(stepHeader(0, 0, debug));
        ReconDataBuilder(kWidth, kHeight)
            .images(1)
            .cameraCentre(0, {1, 2, 3})
            .current(sliceData())
            .track(Track{0, {{1, 1}}, {4, 5, 6}})
            .fill(*pointRef, *cloudResults);
        run.step->saveTestPly();
        FILE* file = std::fopen("tTest.ply", "r");
        EXPECT_EQ(file != nullptr, debug == 1);
        if (file != nullptr) std::fclose(file);
    }
}

}  // namespace
