// glance under Xvfb showing recorded synthetic meshes and point clouds that
// `run` replays and sends, turned, dollied and panned with the mouse, and
// replaying a recording of its own with -in.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "glance_harness.h"
#include "runner_harness.h"
#include "support/event_items.h"
#include "support/synthetic_mesh.h"
#include "x_window_input.h"

using namespace glance_e2e;
using runner_harness::RunDirectory;
using runner_harness::RunResult;

namespace {

constexpr int kCentreX = kWindowWidth / 2, kCentreY = kWindowHeight / 2;
const XwdImage::Pixel kBlue{0, 0, 255};

// Window pixels per scene unit at `distance` in front of the eye: the
// vertical field of view is 45 degrees over the window's 768 rows.
double pixels_per_unit(double distance) {
    return (kWindowHeight / 2.0) / (distance * std::tan(22.5 * M_PI / 180.0));
}

// Replays the items of a recorded item file through `run` into the viewer.
RunResult send_recording(const RunDirectory& dir, int port, const std::vector<psv>& items) {
    synthetic_mesh::write_item_file(dir.path("scene.rec"), items);
    dir.write("send.txt", sending_stage({"read", "sender"}, port,
                                        "  struct load { string name = \"scene.rec\" }\n"));
    return dir.run("-c send.txt");
}

std::string extent_text(const Extent& e) {
    return "x " + std::to_string(e.left) + " to " + std::to_string(e.right) + ", y " +
           std::to_string(e.top) + " to " + std::to_string(e.bottom);
}

class GlanceScene : public ::testing::Test {
protected:
    void SetUp() override {
        port = glance.port();
        ASSERT_GT(port, 0) << glance.process().output() << glance.process().errors();
    }
    // Waits for the screen to show what `shows` asks for; the screenshot.
    XwdImage shown(const std::function<bool(const XwdImage&)>& shows, const char* what) {
        XwdImage shot;
        EXPECT_TRUE(screen.waitFor(shows, kLimit, &shot)) << what;
        return shot;
    }
    // "0", and the screen back at `start`.
    void reset(XWindowInput& input, const XwdImage& start) {
        const int resets = glance.count("              0 0\n");
        input.key(XK_0);
        ASSERT_TRUE(glance.waitForOutput("              0 0\n", resets + 1));
        shown([&](const XwdImage& image) { return image == start; }, "the first picture again");
    }

    Glance glance;
    int port = -1;
    ScreenWatch screen{frame_buffer_file()};
};

TEST_F(GlanceScene, ACubeIsSeenFromTheFrontAndTheMouseTurnsDolliesAndPansIt) {
    RunDirectory dir("glance_cube");
    const RunResult sent =
        send_recording(dir, port, {synthetic_mesh::mesh_item(synthetic_mesh::cube(20.0f))});
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    ASSERT_TRUE(glance.waitForOutput("catch...")) << glance.process().output();

    // The front face (+z, blue) 90 in front of the eye: a square of 20 units.
    const double side = 20.0 * pixels_per_unit(90.0);
    const XwdImage start = shown(
        [&](const XwdImage& image) {
            const Extent e = centre_extent(image);
            return centre_shows(image, kBlue) && std::abs(e.width() - side) <= 2 &&
                   std::abs(e.height() - side) <= 2;
        },
        "the front face");
    const Extent front = centre_extent(start);
    EXPECT_NEAR(front.width(), side, 2) << extent_text(front);
    EXPECT_NEAR(front.height(), side, 2) << extent_text(front);
    EXPECT_NEAR((front.left + front.right) / 2.0, kCentreX, 1.5);
    EXPECT_EQ(start.at(front.left - 3, kCentreY), (XwdImage::Pixel{51, 51, 51}))
        << "the clear grey";

    XWindowInput input("viewer");
    // A left drag turns the cube.
    input.drag(1, 0, kCentreX, kCentreY, kCentreX + 90, kCentreY + 30);
    shown([&](const XwdImage& image) { return image != start; }, "a turned cube");
    reset(input, start);

    // A shift drag downwards dollies it 50 nearer: the front 40 away.
    input.drag(1, XWindowInput::kShift, kCentreX, kCentreY, kCentreX, kCentreY + 50);
    const double nearSide = 20.0 * pixels_per_unit(40.0);
    const XwdImage dollied = shown(
        [&](const XwdImage& image) {
            return std::abs(centre_extent(image).width() - nearSide) <= 2;
        },
        "a nearer cube");
    EXPECT_NEAR(centre_extent(dollied).height(), nearSide, 2);
    EXPECT_TRUE(centre_shows(dollied, kBlue));
    reset(input, start);

    // The right button and the wheel change nothing: the same dolly after
    // them gives the same picture.
    input.drag(3, 0, kCentreX, kCentreY, kCentreX + 80, kCentreY + 60);
    input.drag(2, 0, kCentreX, kCentreY, kCentreX - 80, kCentreY + 60);
    for (int wheel : {4, 5}) {
        input.press(wheel, kCentreX, kCentreY);
        input.release(wheel, kCentreX, kCentreY);
    }
    input.drag(1, XWindowInput::kShift, kCentreX, kCentreY, kCentreX, kCentreY + 50);
    shown([&](const XwdImage& image) { return image == dollied; }, "the dollied picture alone");
    reset(input, start);

    // A ctrl drag 70 pixels to the right pans 2 units.
    input.drag(1, XWindowInput::kCtrl, kCentreX, kCentreY, kCentreX + 70, kCentreY);
    const double shift = 2.0 * pixels_per_unit(90.0);
    const XwdImage panned = shown(
        [&](const XwdImage& image) {
            const Extent e = centre_extent(image);
            return std::abs((e.left + e.right) / 2.0 - kCentreX - shift) <= 2;
        },
        "a panned cube");
    EXPECT_NEAR(centre_extent(panned).width(), side, 2);

    input.key(XK_q);
    EXPECT_EQ(glance.process().waitForExit(kLimit), 0);
}

TEST_F(GlanceScene, APointGridLiesWhereTheProjectionPutsIt) {
    RunDirectory dir("glance_grid");
    const int columns = 21, rows = 11;
    const RunResult sent = send_recording(
        dir, port, {synthetic_mesh::cloud_item(synthetic_mesh::point_grid(columns, rows))});
    ASSERT_EQ(sent.status, 0) << sent.out << sent.err;
    ASSERT_TRUE(glance.waitForOutput("catch..."));
    // The grid from (0, 0) to (20, 10) in z = 0, 100 in front of the eye.
    const double k = pixels_per_unit(100.0);
    Extent box;
    shown(
        [&](const XwdImage& image) {
            box = drawn_box(image);
            return std::abs(box.left - kCentreX) <= 2 &&
                   std::abs(box.right - (kCentreX + 20 * k)) <= 2 &&
                   std::abs(box.bottom - kCentreY) <= 2 &&
                   std::abs(box.top - (kCentreY - 10 * k)) <= 2;
        },
        "the grid");
    EXPECT_NEAR(box.left, kCentreX, 2) << extent_text(box);
    EXPECT_NEAR(box.right, kCentreX + 20 * k, 2) << extent_text(box);
    EXPECT_NEAR(box.top, kCentreY - 10 * k, 2) << extent_text(box);
    EXPECT_NEAR(box.bottom, kCentreY, 2) << extent_text(box);
}

TEST(GlanceReplay, ShowsTheLastStateOfARecordingThenListens) {
    // A recording the file saver makes of a replayed cube.
    RunDirectory dir("glance_replay");
    synthetic_mesh::write_item_file(dir.path("scene.rec"),
                                    {synthetic_mesh::mesh_item(synthetic_mesh::cube(20.0f))});
    dir.write("save.txt",
              runner_harness::stage_block({PIXWORKS_LIBRARY}, {"read", "filesaver"},
                                          "  struct load { string name = \"scene.rec\" }\n"
                                          "  struct save { string name = \"saved.rec\" }\n"));
    const RunResult saved = dir.run("-c save.txt");
    ASSERT_EQ(saved.status, 0) << saved.out << saved.err;

    Glance glance({"-in", dir.path("saved.rec")});
    const int port = glance.port();
    ASSERT_GT(port, 0) << glance.process().output();
    ScreenWatch screen(frame_buffer_file());
    XwdImage shot;
    EXPECT_TRUE(screen.waitFor([](const XwdImage& image) { return centre_shows(image, kBlue); },
                               kLimit, &shot))
        << "the cube's front, shows " << describe(shot.at(kCentreX, kCentreY));
    EXPECT_EQ(glance.count("Header \"Header\"\n"), 1) << "the replay's header";
    EXPECT_EQ(glance.count("glance:"), 0) << "a clean end is silent: " << glance.process().output();

    Sender sender(port);
    sender.send(video_header(64, 48));
    sender.send(flat_video_frame(64, 48, 120, 90, 200));
    sender.send(make_end());
    ASSERT_TRUE(glance.waitForOutput("end::", 2));
    EXPECT_TRUE(screen.waitFor(
        [](const XwdImage& image) { return centre_shows(image, shown_colour(120, 90, 200)); },
        kLimit, &shot))
        << "the sender's frame, shows " << describe(shot.at(kCentreX, kCentreY));
}

}  // namespace
