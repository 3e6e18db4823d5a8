// glance under Xvfb against senders that break the stream: after each case
// it is alive and shows the next good sender. Bad items are skipped with one
// line and the connection is kept; a broken stream drops the sender.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cArray.h"
#include "cNameSpace.h"
#include "glance_harness.h"
#include "runner_harness.h"
#include "support/event_items.h"
#include "support/synthetic_mesh.h"
#include "x_window_input.h"

using namespace glance_e2e;

namespace {

// An even width, so every row is made of whole Y U Y V pairs; the odd case uses kWidth + 1.
constexpr int kWidth = 64, kHeight = 48;

// One good stream: a YUYV header, one frame of a flat colour and the end.
void send_good_stream(Sender& sender, int width, uint8_t Y, uint8_t U, uint8_t V) {
    // The header must go first: a frame that comes before any header is skipped, as the first bad
    // item case checks.
    sender.send(video_header(width, kHeight));
    sender.send(flat_video_frame(width, kHeight, Y, U, V));
    sender.send(make_end());
}

psv with_event_type(int type, std::initializer_list<const char*> ints) {
    psv item = make_item(type);
    // Names that begin with 'k' get the code of 'q' and the others 0. Thus "key" carries the very
    // key that would end the viewer if it were pressed in its window.
    for (const char* name : ints) item.declare(name, name[0] == 'k' ? int{'q'} : 0, true);
    return item;
}

// A data item with the member `name` holding `value`'s struct.
psv data_with(const char* name, const psv& value) {
    psv item = make_item(CT_DATA);
    item.declare(name, value.rNs(), true);
    return item;
}

// A record of one array whose extents claim far more than it holds.
std::vector<uint8_t> oversized_array_record() {
    psv item = make_item(CT_DATA);
    // Four real elements are enough; only the extents are changed later.
    item.declare("data", cArray(Ushort, 2, 2, 1), true);
    // The patch keeps the record's length, so the record can be read whole and the mismatch shows
    // up when its array is decoded. That is why this case expects "its record was refused" and not
    // "it sent no item record".
    std::vector<uint8_t> bytes = record_of(item);
    // The array's fields: its marker, dx, dy, dz and element type.
    const int32_t fields[5] = {Array, 2, 2, 1, Ushort};
    const int32_t claimed[3] = {100000, 100000, 100};
    // Searches byte by byte, as the position of the array within the record is not assumed.
    // Comparing the marker, extents and type together makes a chance match unlikely.
    for (size_t at = 0; at + sizeof fields <= bytes.size(); ++at) {
        if (std::memcmp(bytes.data() + at, fields, sizeof fields) == 0) {
            // Skips the 4-byte marker and overwrites the three extents, which then claim 100000 *
            // 100000 * 100 = 10^12 elements.
            std::memcpy(bytes.data() + at + 4, claimed, sizeof claimed);
            return bytes;
        }
    }
    ADD_FAILURE() << "no array record in the item's record";
    return bytes;
}

// Each test gets its own viewer, since gtest builds a new fixture per test. Output counts and the
// "no header seen" state therefore start fresh.
class GlanceRobustness : public ::testing::Test {
protected:
    void SetUp() override {
        port = glance.port();
        // A failed assertion here ends the test before its body runs, so the bodies can use port
        // as valid.
        ASSERT_GT(port, 0) << glance.process().output() << glance.process().errors();
    }
    // A good sender of its own, next colour; glance shows it.
    void expect_next_good_sender(const char* after) {
        // Moves on before use, so every call asks for a new colour and the picture of an earlier
        // sender can't pass for this one. The first call sends Y 57, U 83, V 181.
        ++shade;
        const uint8_t Y = static_cast<uint8_t>(40 + 17 * shade),
                      U = static_cast<uint8_t>(60 + 23 * shade),
                      V = static_cast<uint8_t>(200 - 19 * shade);
        // Read before sending, so the wait below is for this stream's own end line and not an
        // earlier one.
        const int ends = glance.count("end::");
        {
            // The inner scope closes the connection once the stream is sent, which lets the viewer
            // go on to the next sender.
            Sender sender(port);
            ASSERT_TRUE(sender.connected());
            send_good_stream(sender, kWidth, Y, U, V);
        }
        ASSERT_TRUE(glance.waitForOutput("end::", ends + 1))
            << after << ": " << glance.process().output();
        expect_shown(shown_colour(Y, U, V), after);
    }
    // Polls until the centre matches or the limit passes, as drawing lags behind the output lines.
    // The last screenshot supplies the colour named in the failure message.
    void expect_shown(const XwdImage::Pixel& colour, const char* what) {
        XwdImage shot;
        EXPECT_TRUE(screen.waitFor(
            [&](const XwdImage& image) { return centre_shows(image, colour); }, kLimit, &shot))
            << what << ": shows " << describe(shot.at(kWindowWidth / 2, kWindowHeight / 2))
            << " for " << describe(colour) << "\n"
            << glance.process().output();
    }

    Glance glance;
    int port = -1;
    ScreenWatch screen{frame_buffer_file()};
    int shade = 0;
};

TEST_F(GlanceRobustness, BadItemsAreSkippedWithOneLineAndTheConnectionIsKept) {
    ColouredPoints fewColours = synthetic_mesh::point_grid(3, 2);
    // Leaves 4 colours for the 3 x 2 = 6 points.
    fewColours.colours.resize(4);
    TriangleMesh outOfRange = synthetic_mesh::cube(2.0f);
    // Relies on the cube having at most 8 vertices, numbered from 0, so that index 8 names none.
    outOfRange.triangles[5].i1 = 8;
    psv noVertices = mesh_value(synthetic_mesh::cube(2.0f));
    noVertices.remove("Vertices", true);
    struct Case {
        const char* name;
        std::vector<psv> items;
        const char* told;  // the skip line's reason; null: no line
    };
    // In this order: the first needs a viewer that has seen no header.
    const Case cases[] = {
        {"data before any header",
         {flat_video_frame(kWidth, kHeight, 1, 2, 3)},
         "[data] came before any stream header"},
        {"data of another shape",
         {video_header(kWidth, kHeight), flat_video_frame(32, 24, 1, 2, 3)},
         "[data] of 32 x 24 x 1 Ushort does not fit"},
        {"dataX 0", {make_header(0, kHeight, "CPU::u_1x16")}, "[dataX] is 0"},
        {"dataX 100000", {make_header(100000, kHeight, "CPU::u_1x16")}, "[dataX] is 100000"},
        {"Colors shorter than Points",
         {data_with("pns", point_cloud_value(fewColours))},
         "[pns.Colors]"},
        {"an index out of range", {data_with("tria", mesh_value(outOfRange))}, "[tria.Indices]"},
        {"tria without Vertices", {data_with("tria", noVertices)}, "[tria.Vertices]"},
        {"a key 'q' from the network", {with_event_type(4131, {"key", "x", "y", "mod"})}, nullptr},
        {"a click from the network",
         {with_event_type(4105, {"button", "state", "x", "y", "mod"})},
         nullptr},
    };
    // Each case sends its bad items and a good stream over one connection, so the good picture can
    // appear only if the connection outlived the bad items.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++shade;
        // Brightness and V change with each case, from Y 43, V 20 to Y 147, V 180 in the ninth, so
        // a picture left over from the case before does not match.
        const uint8_t Y = static_cast<uint8_t>(30 + 13 * shade), U = 200,
                      V = static_cast<uint8_t>(20 * shade);
        // Counts are compared as differences, because the one viewer's output grows over all the
        // cases.
        const int skipped = glance.count("glance: item skipped: "),
                  caught = glance.count("catch...");
        const int ends = glance.count("end::");
        {
            Sender sender(port);
            for (const psv& item : c.items) sender.send(item);
            send_good_stream(sender, kWidth, Y, U, V);
        }
        // This line marks the end of a connection. Waiting for it first means the items are all
        // dealt with, so the exact counts below are not taken too early.
        ASSERT_TRUE(glance.waitForOutput("catch...", caught + 1)) << glance.process().output();
        const std::string out = glance.process().output();
        EXPECT_EQ(glance.count("end::"), ends + 1)
            << "the good stream after it came on the same connection";
        if (c.told) {
            EXPECT_EQ(glance.count("glance: item skipped: "), skipped + 1) << out;
            // The last skip line is this case's own, as exactly one was added. The reason is
            // looked for within that line alone, so an earlier case's message can't satisfy it.
            const size_t line = out.rfind("glance: item skipped: ");
            EXPECT_NE(out.substr(line, out.find('\n', line) - line).find(c.told), std::string::npos)
                << out;
        } else {
            EXPECT_EQ(glance.count("glance: item skipped: "), skipped) << out;
        }
        expect_shown(shown_colour(Y, U, V), c.name);
    }
    // An odd width is shown too, its last column with V 128.
    {
        Sender sender(port);
        // 65 columns: each row closes with a Y U pixel that has no V partner.
        send_good_stream(sender, kWidth + 1, 150, 100, 180);
    }
    expect_shown(shown_colour(150, 100, 180), "an odd width");
    // Seven of the nine cases have a reason in told; the two input events and the odd width must
    // add no line.
    EXPECT_EQ(glance.count("glance: item skipped: "), 7) << glance.process().output();
    XWindowInput input("viewer");
    // The same key that had no effect when it came from the network must now end the viewer with
    // status 0.
    input.key('q');
    EXPECT_EQ(glance.process().waitForExit(kLimit), 0) << "alive until the window's own q";
}

TEST_F(GlanceRobustness, ABrokenStreamDropsTheSenderAndTheNextOneIsServed) {
    std::vector<uint8_t> beyondLimit = {0, 0, 0, 0x80, 0, 0, 0, 0, 11, 0, 0, 0};  // 2^31 bytes
    // Only 64 bytes are sent against the 2^31 claimed, so the claim must be turned down by its
    // size and not by reading it.
    beyondLimit.resize(64, 0);
    // The first two cases fail while a record is being read, the third while a complete record is
    // decoded; told holds the text that tells these apart.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* told;
    } cases[] = {
        {"garbage bytes", std::vector<uint8_t>(200, 0xA5), "it sent no item record (Read Error)"},
        {"a record beyond the reader's limits", beyondLimit, "it sent no item record (Read Error)"},
        {"an array beyond the record", oversized_array_record(),
         "its record was refused (Read Error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int caught = glance.count("catch...");
        {
            Sender sender(port);
            // The sender closes right after these bytes, and the wait below is for the viewer to
            // finish with that connection.
            sender.sendBytes(c.bytes);
        }
        ASSERT_TRUE(glance.waitForOutput("catch...", caught + 1)) << glance.process().output();
        EXPECT_NE(
            glance.process().output().find(std::string("glance: the sender is dropped: ") + c.told),
            std::string::npos)
            << glance.process().output();
        // Opens a new connection, which shows that the viewer went back to accepting after the
        // drop.
        expect_next_good_sender(c.name);
    }
}

TEST_F(GlanceRobustness, ASenderThatStopsInARecordIsDroppedWhileTheWindowKeepsRedrawing) {
    // Puts one known picture and one header line in the output, which is why the stalled sender's
    // header is awaited as the second.
    expect_next_good_sender("a first stream");
    Sender stalled(port);
    stalled.send(video_header(kWidth, kHeight));
    const std::vector<uint8_t> frame = record_of(flat_video_frame(kWidth, kHeight, 10, 20, 30));
    // Half of a record with 64 * 48 * 2 = 6144 bytes of pixels, so the viewer is left waiting for
    // the rest. The connection stays open to the end of the test, so it is silence and not a close
    // that gets the sender dropped.
    stalled.sendBytes(std::vector<uint8_t>(frame.begin(), frame.begin() + frame.size() / 2));
    ASSERT_TRUE(glance.waitForOutput("Header \"Header\"\n", 2));
    XWindowInput input("viewer");
    // The window still answers: a drag is drawn while the record waits.
    for (int i = 0; i < 3; ++i) {
        // Each move goes to a new x, 500 to 502, and a fresh draw must follow it.
        EXPECT_TRUE(screen.drawsAfter([&] { input.move(1, 500 + i, 400); }, kLimit))
            << "redraw " << i;
    }
    ASSERT_TRUE(glance.waitForOutput("glance: the sender is dropped: it sent nothing for 3000 ms"))
        << glance.process().output();
    // The stalled socket is still open on this side, so the viewer must have let go of it by
    // itself to serve another.
    expect_next_good_sender("after the stall");
}

TEST_F(GlanceRobustness, ARunKilledMidStreamLeavesTheViewerToTheNextSender) {
    runner_harness::RunDirectory dir("glance_killed");
    // A million frames keep the run sending until it is killed, so the stream breaks off without
    // an end item.
    dir.write("send.txt", sending_stage({"tsource", "sender"}, port,
                                        runner_harness::source_settings(1000000, kWidth, kHeight)));
    const int headers = glance.count("Header \"Header\"\n"), caught = glance.count("catch...");
    {
        ChildProcess run(RUN_BINARY, {"-c", dir.path("send.txt")});
        // The header line proves the stream has begun; killing sooner could end the run before it
        // had connected.
        ASSERT_TRUE(glance.waitForOutput("Header \"Header\"\n", headers + 1))
            << run.output() << run.errors();
        run.kill();
        // Waits for the process to be gone, so its socket is closed before the viewer's reaction
        // is awaited.
        run.waitForExit(kLimit);
    }
    ASSERT_TRUE(glance.waitForOutput("catch...", caught + 1));
    expect_next_good_sender("a killed run");
}

TEST_F(GlanceRobustness, ASecondSenderWaitsInTheBacklogUntilTheFirstCloses) {
    // Held by pointer so that the test can close this connection midway, while the second one is
    // already waiting.
    auto first = std::make_unique<Sender>(port);
    first->send(video_header(kWidth, kHeight));
    first->send(flat_video_frame(kWidth, kHeight, 200, 60, 90));
    // The frame must appear although no end item has been sent, which shows that the first sender
    // is being served and is still connected.
    expect_shown(shown_colour(200, 60, 90), "the first sender");
    const std::string accepted = "income connection! \"income connection!\"\n";
    const int incoming = glance.count(accepted);
    {
        Sender second(port);
        // The kernel completes a TCP connection for a listening socket before the program accepts
        // it. The second sender can therefore connect, send its whole stream and close while the
        // viewer is busy.
        ASSERT_TRUE(second.connected()) << "taken into the backlog";
        send_good_stream(second, kWidth, 90, 200, 60);
    }
    // Paired with the count taken before the second connection: the stream just sent must not have
    // caused another accept.
    EXPECT_EQ(glance.count(accepted), incoming) << "not accepted while the first is served";
    first->send(make_end());
    first.reset();
    expect_shown(shown_colour(90, 200, 60), "the second sender");
    const std::string out = glance.process().output();
    const size_t firstClosed = out.find("catch...");
    // The output order is the proof: the first connection's closing line must stand before the
    // second accept line.
    EXPECT_LT(firstClosed, out.find(accepted, out.find(accepted) + 1)) << out;
}

}  // namespace
