// The viewer's event switch, queue and input handlers without a window:
// a recording output and painter stand in for GLUT and GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "USock.h"
#include "ViewerState.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "fake_output.h"
#include "recording_painter.h"
#include "support/event_items.h"
#include "support/synthetic_mesh.h"

namespace {

// The members are int only and are declared on the event one by one, in the order given. The event
// name is always "test", so a test that checks the name builds its event with make_event instead.
psv event_of(int type, std::initializer_list<std::pair<const char*, int>> members) {
    psv event = make_event(type, "test");
    for (const auto& m : members) event.declare(m.first, m.second, true);
    return event;
}

class Viewer : public ::testing::Test {
protected:
    // The viewer is built from output and painter, so both must stay declared above it: members
    // are initialised in declaration order. The raw pointer stays with the fixture so that tests
    // can read the records after the viewer has taken over the object.
    Viewer() : painter(new RecordingPainter), viewer(output, painter, 0) {}

    void reshape(int w, int h) {
        psv event = event_of(EVENT_RESHAPE, {{"w", w}, {"h", h}});
        viewer.dispatchEvent(event);
    }
    // Each call needs a new event, because dispatch adds an "elapsed" member and a second dispatch
    // of the same event throws.
    void send(psv event) { viewer.dispatchEvent(event); }
    void key(int code) {
        send(event_of(EVENT_KEYBOARD, {{"key", code}, {"x", 1}, {"y", 2}, {"mod", 0}}));
    }
    // State 0 is the press and 1 the release. The mod argument goes into the event only; a test of
    // the trackball's modifiers also sets output.modifiers.
    void button(int button, int state, int mod, int x, int y) {
        send(event_of(EVENT_MOUSE_BUTTON,
                      {{"button", button}, {"state", state}, {"x", x}, {"y", y}, {"mod", mod}}));
    }
    void motion(int x, int y) { send(event_of(EVENT_MOUSE_MOTION, {{"x", x}, {"y", y}})); }
    // Each widget pass opens with one "begin" record, so the number of these records is the number
    // of passes so far. Tests compare it with an earlier count or with a fixed one.
    int widgetPasses() const { return static_cast<int>(painter->named("begin").size()); }
    // Takes an item from outside, with what it printed.
    std::string take(const psv& item) {
        // Googletest allows one stdout capture at a time, so a caller must not hold one of its own
        // around this call.
        testing::internal::CaptureStdout();
        viewer.takeItem(item);
        return testing::internal::GetCapturedStdout();
    }

    FakeOutput output;
    RecordingPainter* painter;  // owned by the viewer's widget context
    ViewerState viewer;
};

TEST_F(Viewer, EventsOutsideTheTableChangeNothing) {
    // With the size known, a missing window cannot be the reason that nothing is drawn below.
    reshape(640, 480);
    // The int casts give the list one element type, since the enumerators are mixed with plain
    // numbers.
    for (int type : {int{EVENT_DIAL}, int{CT_NOFORMAT}, 0, 4000, 9999}) {
        SCOPED_TRACE(type);
        psv event = make_event(type, "odd");
        event.declare("dial", 1, true);
        event.declare("val", 2, true);
        viewer.dispatchEvent(event);
    }
    EXPECT_TRUE(output.calls.empty());
    EXPECT_EQ(widgetPasses(), 0);
    EXPECT_EQ(output.redisplays, 0);
}

TEST_F(Viewer, DispatchStampsTheElapsedTimeOnceAndRefusesASecondStamp) {
    output.now = 4321;
    psv event = make_event(EVENT_DIAL, "EVENT_DIAL");
    viewer.dispatchEvent(event);
    // The stamp is read from the test's own event, so dispatch writes into the caller's object and
    // not into a private copy.
    EXPECT_EQ(event["elapsed"].rInt(), 4321);
    EXPECT_EQ(event["eventName"].rString(), "EVENT_DIAL");
    try {
        viewer.dispatchEvent(event);
        ADD_FAILURE() << "no refusal";
    } catch (const char* text) {
        // The refusal is thrown as a plain C string naming the member. An exception of another
        // type would pass this handler and fail the test.
        EXPECT_STREQ(text, "[elapsed] already found");
    }
}

TEST_F(Viewer, FramesAreRenderedOnlyOnceTheWindowSizeIsKnown) {
    send(make_event(EVENT_DISPLAY, "EVENT_DISPLAY"));
    // One zero side is enough for the reshape to be dropped whole: the width stays 0 and the 480
    // is not kept either, so the display event that follows still draws nothing.
    reshape(0, 480);
    send(make_event(EVENT_DISPLAY, "EVENT_DISPLAY"));
    EXPECT_TRUE(output.calls.empty());
    EXPECT_FALSE(viewer.firstFrameShown);
    EXPECT_EQ(viewer.uiContext.windowRect().w, 0) << "a reshape with a zero side reaches no one";
    reshape(1024, 768);
    EXPECT_EQ(viewer.uiContext.windowRect().h, 768);
    send(make_event(EVENT_DISPLAY, "EVENT_DISPLAY"));
    EXPECT_EQ(output.calls,
              (std::vector<std::string>{"beginFrame 1024x768", "display", "endFrame"}));
    EXPECT_TRUE(viewer.firstFrameShown);
    const auto frames = painter->named("drawFrame");
    // An assertion that ends the test, because the lines below index the first element.
    ASSERT_EQ(frames.size(), 1u) << "the widget pass draws the group's frame";
    EXPECT_EQ(frames[0].rect.x, 25);
    // For the 1024 wide window this is 984.
    EXPECT_EQ(frames[0].rect.w, 1024 - 40);
    EXPECT_EQ(frames[0].margin, 5);
}

TEST_F(Viewer, TheIdleStepTakesOneQueuedEventAPassOnlyAfterTheFirstFrame) {
    // Dial events do nothing when dispatched, so a change in the queue's length comes from the
    // idle step alone.
    for (int i = 0; i < 3; ++i) viewer.eventQueue.push_back(make_event(EVENT_DIAL, "EVENT_DIAL"));
    send(make_event(EVENT_IDLE, "EVENT_IDLE"));
    EXPECT_EQ(viewer.eventQueue.size(), 3u) << "nothing before the first frame";
    // The size must come first: without it the display event shows no frame, and the queue would
    // stay locked.
    reshape(100, 100);
    send(make_event(EVENT_DISPLAY, "EVENT_DISPLAY"));
    send(make_event(EVENT_IDLE, "EVENT_IDLE"));
    EXPECT_EQ(viewer.eventQueue.size(), 2u);
    send(make_event(EVENT_IDLE, "EVENT_IDLE"));
    EXPECT_EQ(viewer.eventQueue.size(), 1u);
    EXPECT_EQ(output.pauses, 3) << "every pass pauses, also the idle ones";
}

TEST_F(Viewer, WaitingForASenderMakesTheListenerAndRequeuesItselfUntilOneComes) {
    reshape(100, 100);
    send(make_event(EVENT_DISPLAY, "EVENT_DISPLAY"));
    // Queued rather than sent, so that the idle step itself takes it out and the handler's
    // requeueing can be seen.
    viewer.eventQueue.push_back(make_event(EVENT_READ, "EVENT_READ"));
    testing::internal::CaptureStdout();
    viewer.idle();
    const std::string out = testing::internal::GetCapturedStdout();
    const int port = viewer.input.listenPort();
    // The port is -1 until a listener exists. The test cannot go on without a real one, since the
    // sender connects to it.
    ASSERT_GT(port, 0);
    EXPECT_NE(out.find(std::to_string(port) + " listen port\n"), std::string::npos) << out;
    // The loops below call front() after each pass, which needs a queue that is not empty. The
    // handler guarantees this by putting a new event in for the one just taken.
    ASSERT_EQ(viewer.eventQueue.size(), 1u);
    EXPECT_EQ(eventType(viewer.eventQueue.front()), EVENT_READ);
    USock sender("127.0.0.1", port);
    ASSERT_TRUE(sender.isConnected());
    testing::internal::CaptureStdout();
    // The connection may take some passes to be noticed. The bound of 1000 turns a missing one
    // into a failed check instead of an endless loop.
    for (int pass = 0; pass < 1000 && eventType(viewer.eventQueue.front()) == EVENT_READ; ++pass)
        viewer.idle();
    EXPECT_NE(
        testing::internal::GetCapturedStdout().find("income connection! \"income connection!\""),
        std::string::npos);
    EXPECT_EQ(viewer.eventQueue.size(), 1u) << "EVENT_CONT alone goes round";
    psv header = make_header(4, 2, "CPU::u_1x16");
    header.write(&sender);
    testing::internal::CaptureStdout();
    // The header also arrives over a real socket, so passes are repeated until the scene has an
    // image, again with a bound.
    for (int pass = 0; pass < 1000 && !viewer.scene.hasImage(); ++pass) viewer.idle();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Header"), std::string::npos);
    EXPECT_EQ(eventType(viewer.eventQueue.front()), EVENT_CONT);
}

TEST_F(Viewer, QuitsOnQEitherCaseAfterTheWidgetPass) {
    for (int code : {'q', 'Q'}) {
        SCOPED_TRACE(code);
        // Reset to -1 in each round, so that the 0 from 'q' cannot pass for the result of 'Q'.
        output.quitStatus = -1;
        const int passes = widgetPasses();
        key(code);
        EXPECT_EQ(output.quitStatus, 0);
        EXPECT_EQ(widgetPasses(), passes + 1);
    }
    key('w');
    // The calls are not cleared in between, so exactly two entries cover both letters and also
    // show that 'w' added none.
    EXPECT_EQ(output.calls, (std::vector<std::string>{"quit", "quit"}))
        << "other keys quit nothing";
}

TEST_F(Viewer, ZeroResetsRotationAndDollyButKeepsThePan) {
    reshape(400, 300);
    // A unit quaternion (0.36 + 0.64 = 1) away from the identity, so the reset to w 1 and x 0 is
    // visible.
    viewer.trackball.rotation = Trackball::Quaternion{0.6f, 0.0f, 0.0f, 0.8f};
    viewer.trackball.dolly = -20.0f;
    viewer.trackball.pan[0] = 3.0f;
    // The binding is emptied first, so the modifier 1 found below must have been put back by the
    // reset.
    viewer.trackball.dollyOn = {};
    testing::internal::CaptureStdout();
    key('0');
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "              0 0\n");
    EXPECT_EQ(viewer.trackball.rotation.w, 1.0f);
    EXPECT_EQ(viewer.trackball.rotation.x, 0.0f);
    EXPECT_EQ(viewer.trackball.dolly, -100.0f);
    // The pan set above survives, although its speed and its modifier binding are set with the
    // rest.
    EXPECT_EQ(viewer.trackball.pan[0], 3.0f);
    EXPECT_EQ(viewer.trackball.dollyOn.modifiers, 1);
    EXPECT_EQ(viewer.trackball.panOn.modifiers, 2);
    EXPECT_FLOAT_EQ(viewer.trackball.panSpeed, 1.0f / 35.0f);
    EXPECT_EQ(viewer.trackball.dollySpeed, 1.0f);
    EXPECT_EQ(output.redisplays, 1);
}

TEST_F(Viewer, OnlyTheLeftButtonReachesTheTrackballWithTheModifierCodeOfTheMoment) {
    reshape(400, 300);
    viewer.resetTrackball();
    struct Case {
        const char* name;
        int button, modifiers;
        Trackball::Mode mode;
    };
    // Modifier codes are matched whole and not bit by bit: shift is 1 and control 2, so both
    // together give 3, which fits neither binding and starts no mode.
    const Case cases[] = {
        {"left", 0, 0, Trackball::Mode::Rotate}, {"shift", 0, 1, Trackball::Mode::Dolly},
        {"ctrl", 0, 2, Trackball::Mode::Pan},    {"ctrl and shift", 0, 3, Trackball::Mode::None},
        {"alt", 0, 4, Trackball::Mode::None},    {"middle", 1, 0, Trackball::Mode::None},
        {"right", 2, 0, Trackball::Mode::None},  {"wheel button", 3, 0, Trackball::Mode::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The output has to report the same modifiers as the event, as the trackball gets the code
        // of the moment.
        output.modifiers = c.modifiers;
        button(c.button, 0, c.modifiers, 100, 100);
        EXPECT_EQ(viewer.trackball.mode(), c.mode);
        // Record 0 must be set for the left button and at rest for the others. The middle case
        // follows five left presses, so a state left over from them would fail here.
        EXPECT_EQ(viewer.uiContext.buttonRecord(0).state != 0, c.button == 0);
        button(c.button, 1, c.modifiers, 100, 100);
        EXPECT_EQ(viewer.trackball.mode(), Trackball::Mode::None);
        // A widget pass closes each case before the next press arrives.
        viewer.widgetFrame();
    }
    EXPECT_EQ(viewer.uiContext.buttonRecord(2).state, 0)
        << "the right button never reaches the widgets";
}

TEST_F(Viewer, MotionMovesTheTrackballAndAsksForARedisplay) {
    reshape(400, 300);
    viewer.resetTrackball();
    // Shift selects the dolly mode for the press that follows.
    output.modifiers = 1;
    button(0, 0, 1, 100, 100);
    motion(100, 140);
    // The drag goes 40 pixels down at a dolly speed of 1, so the distance moves from -100 to -100
    // + 40 = -60.
    EXPECT_FLOAT_EQ(viewer.trackball.dolly, -60.0f);
    // The count is exactly one, so neither the reshape nor the press asked for a redisplay.
    EXPECT_EQ(output.redisplays, 1);
    // Event positions count from the top and the widget cursor from the bottom: y 140 in a window
    // 300 high becomes 160.
    EXPECT_EQ(viewer.uiContext.cursorY(), 300 - 140);
}

TEST_F(Viewer, SpecialKeysReachTheWidgetsNotTheTrackball) {
    reshape(400, 300);
    viewer.resetTrackball();
    send(event_of(EVENT_SKEYBOARD, {{"key", 101}, {"x", 5}, {"y", 5}, {"mod", 0}}));
    // The reshape makes no widget pass, so this one belongs to the key.
    EXPECT_EQ(widgetPasses(), 1);
    EXPECT_EQ(viewer.trackball.dolly, -100.0f);
    EXPECT_EQ(viewer.trackball.rotation.w, 1.0f);
    EXPECT_EQ(output.redisplays, 0);
}

TEST_F(Viewer, ItemsFromOutsideAreOnlyHeadersDataAndEnds) {
    reshape(400, 300);
    // Each item here would have a visible effect if it were dispatched as an event: this one would
    // quit, the click would start a rotation and the read would open a listener.
    psv quit = make_item(EVENT_KEYBOARD);
    quit.declare("key", 'q', true);
    quit.declare("x", 0, true);
    quit.declare("y", 0, true);
    quit.declare("mod", 0, true);
    psv click = make_item(EVENT_MOUSE_BUTTON);
    for (const char* m : {"button", "state", "x", "y", "mod"}) click.declare(m, 0, true);
    psv read = make_item(EVENT_READ);
    // A complete header whose type alone is changed, so the type must be what gets it refused.
    psv noFormat = make_header(8, 8, nullptr);
    setEventType(noFormat, CT_NOFORMAT);
    for (const psv& item : {quit, click, read, noFormat, make_item(EVENT_DISPLAY)}) {
        EXPECT_EQ(take(item), "");
    }
    EXPECT_EQ(output.quitStatus, -1);
    EXPECT_EQ(viewer.trackball.mode(), Trackball::Mode::None);
    EXPECT_EQ(viewer.input.listenPort(), -1);
    EXPECT_TRUE(output.calls.empty());
    EXPECT_FALSE(viewer.scene.hasImage());
}

TEST_F(Viewer, AHeaderMakesTheTextureAndAFrameIsRenderedAtOnce) {
    EXPECT_NE(take(make_header(4, 2, "CPU::u_1x16")).find("Header"), std::string::npos);
    ASSERT_EQ(output.textures.size(), 1u);
    EXPECT_EQ(output.textures[0].textureSide, 4);
    psv frame = make_item(CT_DATA);
    // The 4 x 2 array has the size that the header announced.
    frame.declare("data", cArray(Ushort, 4, 2, 1), true);
    take(frame);
    EXPECT_EQ(output.calls, std::vector<std::string>{"texture"}) << "no window size yet";
    reshape(300, 200);
    // The same item is taken a second time and now draws, so taking an item leaves it usable.
    take(frame);
    EXPECT_EQ(output.calls,
              (std::vector<std::string>{"texture", "beginFrame 300x200", "display", "endFrame"}));
    take(synthetic_mesh::cloud_item(synthetic_mesh::point_grid(2, 2)));
    // The count of one also shows that the data frames asked for none; they are drawn directly.
    EXPECT_EQ(output.redisplays, 1) << "a point cloud asks for a redisplay";
    EXPECT_EQ(output.calls.size(), 4u);
    EXPECT_EQ(take(make_end()), "end::Int eventType = 1003;\n");
}

TEST_F(Viewer, ABadItemIsSkippedWithOneLineAndTheSetUpStays) {
    take(make_header(4, 2, "CPU::u_1x16"));
    const std::string out = take(make_header(0, 2, nullptr));
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(out.rfind("glance: item skipped: ", 0), 0u) << out;
    EXPECT_NE(out.find("[dataX]"), std::string::npos) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // The width of the first header remains and no second texture is made, so the refusal comes
    // before anything is replaced.
    EXPECT_EQ(viewer.scene.image.width, 4);
    EXPECT_EQ(output.textures.size(), 1u);
    // A missing size is reported by name, just as the zero size is.
    psv noSize = make_item(CT_HEADER);
    EXPECT_NE(take(noSize).find("[dataX] not found"), std::string::npos);
}

}  // namespace
