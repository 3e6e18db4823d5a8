// What headers, data and end items do to the viewer's scene, and which
// items it refuses without changing anything.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "support/event_items.h"
#include "support/synthetic_mesh.h"
#include "thrown_text.h"
#include "viewer_scene.h"

namespace {

constexpr int kMaxSide = 4096;

psv frame_item(const cArray& data) {
    psv item = make_item(CT_DATA);
    item.declare("data", data, true);
    return item;
}

// A 16-bit frame of width x height whose samples are all `sample`.
cArray frame(int width, int height, uint16_t sample) {
    cArray data(Ushort, width, height, 1);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            *reinterpret_cast<uint16_t*>(data.getOffset(x, y, 0)) = sample;
    return data;
}

// Takes the wanted members as words in one string: "window level" gives both, "" an empty block.
// The values 64 and 32 differ from the defaults 256 and 128, so a default cannot pass for a value
// that was read.
psv viewer_block(const char* members) {
    psv block;
    block.init(Struct);
    if (std::strstr(members, "window")) block.declare("window", 64, true);
    if (std::strstr(members, "level")) block.declare("level", 32, true);
    return block;
}

// A scene set up by a header of width x height (grey unless video).
ViewerScene scene_of(int width, int height, bool video = false) {
    psv header = make_header(width, height, "CPU::u_1x16");
    if (video) header.declare("VideoFormat", std::string("YUYV16"), true);
    ViewerScene scene;
    // applyHeader prints a line, which is swallowed here. gtest allows one stdout capture at a
    // time, so scene_of must not be called while a test is capturing.
    testing::internal::CaptureStdout();
    scene.applyHeader(ViewerScene::readHeader(header, kMaxSide), 0);
    testing::internal::GetCapturedStdout();
    return scene;
}

TEST(ViewerScene, TheTextureSideIsThePowerOfTwoThatHoldsTheLargerSide) {
    // Exact powers are kept (512 stays 512, 1 stays 1) and one more doubles (513 gives 1024). The
    // larger side decides, whichever it is: 1 x 1000 gives 1024. 4096 equals kMaxSide, so the
    // limit itself is allowed.
    const struct {
        int width, height, side;
    } cases[] = {{640, 480, 1024}, {512, 512, 512}, {1, 1, 1},      {1, 1000, 1024},
                 {513, 2, 1024},   {3, 2, 4},       {4096, 1, 4096}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        EXPECT_EQ(
            ViewerScene::readHeader(make_header(c.width, c.height, nullptr), kMaxSide).textureSide,
            c.side);
    }
}

TEST(ViewerScene, AHeaderTakesWindowAndLevelFromItsViewerBlockAndVideoByPresence) {
    struct Case {
        const char* name;
        const char* viewer;  // members of the block; null: no block
        bool videoFormat;
        int window, level;
    };
    // Window falls back to 256 and level to 128, each on its own: a block with only a window gives
    // 64 and 128.
    const Case cases[] = {
        {"no block", nullptr, false, 256, 128},    {"an empty block", "", false, 256, 128},
        {"window only", "window", false, 64, 128}, {"level only", "level", false, 256, 32},
        {"both", "window level", true, 64, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psv header = make_header(8, 6, "CPU::u_1x16");
        if (c.viewer) header.declare("viewer", viewer_block(c.viewer).rNs(), true);
        if (c.videoFormat) header.declare("VideoFormat", 0, true);  // its value is never read
        const ImageSetup setup = ViewerScene::readHeader(header, kMaxSide);
        EXPECT_EQ(setup.window, c.window);
        EXPECT_EQ(setup.level, c.level);
        EXPECT_EQ(setup.video, c.videoFormat);
        EXPECT_EQ(setup.width, 8);
        EXPECT_EQ(setup.height, 6);
    }
}

TEST(ViewerScene, HeadersOutsideTheTexturesSizesOrOfOtherTypesAreRefusedNamingTheKey) {
    struct Case {
        const char* name;
        psv header;
        const char* named;
    };
    // 8.0f would convert to 8 without loss, yet it is refused: the type is checked and not only
    // the value.
    psv floatWidth = make_item(CT_HEADER);
    floatWidth.declare("dataX", 8.0f, true);
    floatWidth.declare("dataY", 8, true);
    psv noHeight = make_item(CT_HEADER);
    noHeight.declare("dataX", 8, true);
    psv floatWindow = make_header(8, 8, nullptr);
    psv block;
    block.init(Struct);
    block.declare("window", 1.5f, true);
    floatWindow.declare("viewer", block.rNs(), true);
    // The sizes are tried at both ends: 0 and -4 below, 4097 just past kMaxSide and 100000 far
    // past it. A fault in the nested block is named by its path, viewer.window.
    const Case cases[] = {
        {"dataX 0", make_header(0, 8, nullptr), "[dataX]"},
        {"dataY 0", make_header(8, 0, nullptr), "[dataY]"},
        {"dataX 100000", make_header(100000, 8, nullptr), "[dataX]"},
        {"dataY beyond the texture", make_header(8, kMaxSide + 1, nullptr), "[dataY]"},
        {"negative", make_header(-4, 8, nullptr), "[dataX]"},
        {"dataX a float", floatWidth, "[dataX]"},
        {"no dataY", noHeight, "[dataY] not found"},
        {"window a float", floatWindow, "viewer.window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = thrown_text([&] { ViewerScene::readHeader(c.header, kMaxSide); });
        EXPECT_NE(text.find(c.named), std::string::npos) << text;
    }
}

TEST(ViewerScene, AHeaderMakesTheBuffersOfItsKindAndResetsTheCounters) {
    ViewerScene scene = scene_of(4, 2, true);
    // 4 x 2 pixels of 4 bytes make 32, while displayBuffer has one entry a pixel, 8.
    EXPECT_EQ(scene.rgbaBuffer.size(), 4u * 2 * 4);
    EXPECT_TRUE(scene.grayBuffer.empty());
    EXPECT_EQ(scene.displayBuffer.size(), 8u);
    scene.statusText = "kept";
    // Values other than zero are put in first, so the zeros below can only come from the second
    // header.
    scene.imageCount = scene.frameCount = 9;
    scene.fps = 3.0f;
    testing::internal::CaptureStdout();
    scene.applyHeader(ViewerScene::readHeader(make_header(3, 3, nullptr), kMaxSide), 1234);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "         Header \"Header\"\n");
    EXPECT_EQ(scene.grayBuffer, std::vector<uint16_t>(9, 0));
    EXPECT_EQ(scene.rgbaBuffer.size(), 32u) << "the other kind's buffer stays";
    EXPECT_EQ(scene.imageCount, 0);
    EXPECT_EQ(scene.frameCount, 0);
    EXPECT_EQ(scene.fpsTime, 1234);
    EXPECT_EQ(scene.fps, 0.0f);
    EXPECT_EQ(scene.statusText, "kept");
}

TEST(ViewerScene, TheFrameRateIsTakenAfterHalfASecondOrMoreThan150Frames) {
    ViewerScene scene = scene_of(2, 2);
    scene.fpsTime = 1000;
    const cArray data = frame(2, 2, 7);
    EXPECT_EQ(scene.applyData(frame_item(data), 1500), ViewerScene::Change::Image);
    EXPECT_EQ(scene.fps, 0.0f) << "500 ms is not more than 500";
    // 501 ms have passed and 2 frames were counted, the one at 1500 included, so the rate is 2 *
    // 1000 / 501, about 3.99. Taking it restarts both the time and the frame count.
    scene.applyData(frame_item(data), 1501);
    EXPECT_FLOAT_EQ(scene.fps, 2 * 1000.0f / 501);
    EXPECT_EQ(scene.fpsTime, 1501);
    EXPECT_EQ(scene.frameCount, 0);
    // All of these come 99 ms after the last rate, so only the frame count can trigger a new one:
    // 150 do not, the 151st does, giving 151 * 1000 / 99, about 1525. imageCount is not restarted:
    // 2 + 150 + 1 = 153.
    for (int i = 0; i < 150; ++i) scene.applyData(frame_item(data), 1600);
    EXPECT_FLOAT_EQ(scene.fps, 2 * 1000.0f / 501) << "150 frames are not more than 150";
    scene.applyData(frame_item(data), 1600);
    EXPECT_FLOAT_EQ(scene.fps, 151 * 1000.0f / 99);
    EXPECT_EQ(scene.imageCount, 153);
}

TEST(ViewerScene, OnlyTheFirstOfDataVisuPnsAndTriaIsTakenAndStatusComesFirst) {
    // The clouds hold 6 and 4 points and the scene starts with 5, so the number of points left
    // tells which member was taken.
    const TriangleMesh cube = synthetic_mesh::cube(20.0f);
    const ColouredPoints grid = synthetic_mesh::point_grid(3, 2);
    const ColouredPoints line = synthetic_mesh::point_grid(4, 1);
    struct Case {
        const char* name;
        std::vector<const char*> members;
        ViewerScene::Change change;
        size_t points;  // afterwards
        bool mesh;
        const char* status;
    };
    // Whatever is taken replaces the old points, so an image or a mesh leaves none of the 5. The
    // first row expects an empty status although the item brings "new": the status is applied
    // first and the image then clears it. With nothing to draw the change is None, even when the
    // status was set.
    const Case cases[] = {
        {"data first",
         {"data", "visu", "tria", "status"},
         ViewerScene::Change::Image,
         0,
         false,
         ""},
        {"visu before pns", {"visu", "pns", "tria"}, ViewerScene::Change::Scene, 6, false, "old"},
        {"pns before tria", {"pns", "tria", "status"}, ViewerScene::Change::Scene, 4, false, "new"},
        {"tria", {"tria"}, ViewerScene::Change::Scene, 0, true, "old"},
        {"status alone", {"status"}, ViewerScene::Change::None, 5, false, "new"},
        {"nothing", {}, ViewerScene::Change::None, 5, false, "old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerScene scene = scene_of(2, 2);
        scene.statusText = "old";
        scene.points = synthetic_mesh::point_grid(5, 1);
        psv item = make_item(CT_DATA);
        for (const char* member : c.members) {
            const std::string name = member;
            // 40000 lies above 32767, so a sample treated as signed on the way would not come back
            // equal.
            if (name == "data") item.declare("data", frame(2, 2, 40000), true);
            if (name == "visu") item.declare("visu", point_cloud_value(grid).rNs(), true);
            if (name == "pns") item.declare("pns", point_cloud_value(line).rNs(), true);
            if (name == "tria") item.declare("tria", mesh_value(cube).rNs(), true);
            if (name == "status") item.declare("status", std::string("new"), true);
        }
        EXPECT_EQ(scene.applyData(item, 0), c.change);
        EXPECT_EQ(scene.points.points.size(), c.points);
        EXPECT_EQ(scene.mesh.triangles.size(), c.mesh ? 12u : 0u);
        EXPECT_EQ(scene.statusText, c.status);
        if (c.change == ViewerScene::Change::Image) {
            EXPECT_EQ(scene.grayBuffer, std::vector<uint16_t>(4, 40000));
            EXPECT_EQ(scene.imageCount, 1);
        }
    }
}

TEST(ViewerScene, AVideoFrameIsConvertedAndAnOddWidthEndsWithVOf128) {
    ViewerScene scene = scene_of(3, 1, true);
    cArray data(Ushort, 3, 1, 1);
    const uint8_t yuyv[6] = {100, 128, 50, 255, 200, 0};  // Y0 U Y1 V, then Y U
    // Copied as bytes, so the order Y, U, Y, V in memory does not depend on the host's byte order.
    std::memcpy(data.getOffset(0, 0, 0), yuyv, sizeof yuyv);
    scene.applyData(frame_item(data), 0);
    // Sums are limited to 0 to 255: 100 + 190 = 290 becomes 255, 50 - 95 = -45 becomes 0 and 200 -
    // 258 = -58 becomes 0. The third pixel has a U but no partner to bring a V; 128 is used for it
    // and adds nothing to red, which stays 200. The fourth byte of a pixel is 0.
    const std::vector<uint8_t> expected = {
        255, 5,   100, 0,  // 100 + 190, 100 - 95, 100
        240, 0,   50,  0,  // 50 + 190 = 240, 50 - 95 < 0, 50
        200, 248, 0,   0,  // V 128: u = -128 gives G 200 + 48 and B 200 - 258
    };
    EXPECT_EQ(scene.rgbaBuffer, expected);
}

TEST(ViewerScene, ItemsThatBreakARuleAreRefusedAndChangeNothing) {
    TriangleMesh outOfRange = synthetic_mesh::one_triangle();
    outOfRange.triangles[0].i2 = 3;
    TriangleMesh noVertices = synthetic_mesh::one_triangle();
    noVertices.vertices.clear();
    ColouredPoints fewColours = synthetic_mesh::point_grid(3, 1);
    fewColours.colours.pop_back();
    psv noVerticesTria = mesh_value(synthetic_mesh::one_triangle());
    noVerticesTria.remove("Vertices", true);
    struct Case {
        const char* name;
        std::function<void(psv&)> add;
        const char* named;
    };
    // The byte array of 4 x 2 holds 8 bytes, as many as the 2 x 2 frame of 16-bit samples the
    // scene expects, so its total size alone would not give it away. The array of two layers has
    // the right width, height and type and fails on its depth.
    const Case cases[] = {
        {"data of another width", [](psv& item) { item.declare("data", frame(3, 2, 1), true); },
         "[data]"},
        {"data of bytes", [](psv& item) { item.declare("data", cArray(Uchar, 4, 2, 1), true); },
         "[data]"},
        {"data of two layers",
         [](psv& item) { item.declare("data", cArray(Ushort, 2, 2, 2), true); }, "[data]"},
        {"data that is no Array",
         [](psv& item) { item.declare("data", std::string("frame"), true); }, "[data]"},
        {"status that is no String", [](psv& item) { item.declare("status", 5, true); },
         "[status]"},
        {"Colors shorter than Points",
         [&](psv& item) { item.declare("pns", point_cloud_value(fewColours).rNs(), true); },
         "Colors"},
        {"an index out of range",
         [&](psv& item) { item.declare("tria", mesh_value(outOfRange).rNs(), true); },
         "tria.Indices"},
        {"triangles without vertices",
         [&](psv& item) { item.declare("tria", mesh_value(noVertices).rNs(), true); },
         "tria.Indices"},
        {"tria without Vertices",
         [&](psv& item) { item.declare("tria", noVerticesTria.rNs(), true); }, "tria.Vertices"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerScene scene = scene_of(2, 2);
        scene.statusText = "old";
        scene.points = synthetic_mesh::point_grid(2, 1);
        psv item = make_item(CT_DATA);
        c.add(item);
        // An item carries a valid status unless the case supplies its own bad one. As the status
        // is applied before the other members, finding "old" afterwards shows that the whole item
        // is checked before the first change is made.
        if (!item.isFound("status")) item.declare("status", std::string("new"), true);
        const std::string why = thrown_text([&] { scene.applyData(item, 0); });
        EXPECT_NE(why.find(c.named), std::string::npos) << why;
        EXPECT_EQ(why.rfind("glance", 0), 0u) << why;
        EXPECT_EQ(scene.statusText, "old");
        EXPECT_EQ(scene.points.points.size(), 2u);
        EXPECT_EQ(scene.imageCount, 0);
    }
}

TEST(ViewerScene, DataBeforeAnyHeaderIsRefused) {
    ViewerScene scene;
    const std::string why = thrown_text([&] { scene.applyData(frame_item(frame(2, 2, 1)), 0); });
    EXPECT_NE(why.find("before any stream header"), std::string::npos) << why;
}

TEST(ViewerScene, TheCounterLineAndTheEndItem) {
    ViewerScene scene;
    scene.imageCount = 7;
    scene.fps = 29.97f;
    // The count is left-aligned in a field of 5, so 7 is followed by four spaces. 123456 is wider
    // than the field and is printed in full, running into "fps". The rate is rounded to a whole
    // number: 29.97 gives 30.
    EXPECT_EQ(scene.counterLine(), "Images 7    fps  30");
    scene.imageCount = 123456;
    scene.fps = 0.0f;
    EXPECT_EQ(scene.counterLine(), "Images 123456fps  0");
    testing::internal::CaptureStdout();
    scene.printEnd(make_end());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "end::Int eventType = 1003;\n");
}

}  // namespace
