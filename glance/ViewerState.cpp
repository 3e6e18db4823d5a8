/*
 * Routes what happens in the window and on the network to the scene, the trackball and the widget
 * context. Both ways in end at eventSwitch: window callbacks through dispatchEvent, queued events
 * through idle. Items from a sender or a replayed file go through takeItem to handleItem instead,
 * so their codes never reach that switch. A network step that completes queues its own successor,
 * so the circulation needs a first event in the queue and a frame drawn by renderFrame, which in
 * turn needs a window size from onReshape.
 */
#include "ViewerState.h"

#include <cctype>
#include <exception>
#include <string>

#include "ConsoleLine.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "special_keys.h"
#include "trace_line.h"
#include "viewer_output.h"

namespace {

constexpr int kLeftButton = 0;
constexpr int kPressed = 0;
constexpr int kTrackballLeftButton = 1;
// These two are values that trackball_modifier_code returns for shift alone and ctrl alone, so
// they must change together with it.
constexpr int kShiftCode = 1;
constexpr int kCtrlCode = 2;
constexpr float kStartDolly = -100.0f;
constexpr float kDollySpeed = 1.0f;
constexpr float kPanSpeed = 1.0f / 35.0f;
constexpr int kFrameInset = 20;

int member(const psv& event, const char* name) { return event[name].rInt(); }

// The one line of a skipped item; refusals of the viewer's own checks
// already begin with its name.
void tell_skipped(const std::string& why) {
    const std::string own = "glance: ";
    // With the name cut from the reason, "glance: bad size" is told as "glance: item skipped: bad
    // size" and does not show the name twice.
    const bool named = why.compare(0, own.size(), own) == 0;
    ConsoleLine() << own << "item skipped: " << (named ? why.substr(own.size()) : why) << "\n";
}

}  // namespace

psv make_event(int type, const char* name) {
    psv event;
    event.init(Struct);
    event.declare("eventType", type, true);
    event.declare("eventName", std::string(name), true);
    return event;
}

ViewerState::ViewerState(ViewerOutput& output, rv::UIPainter* painter, int port)
    : input(port), uiContext(painter, true), output(output) {}

void ViewerState::dispatchEvent(psv& event) {
    // Only events that come this way get the stamp here; those that idle takes from the queue go
    // straight to eventSwitch.
    event.declare("elapsed", output.elapsedMilliseconds(), true);
    eventSwitch(event);
}

void ViewerState::eventSwitch(psv& event) {
    switch (eventType(event)) {
        case EVENT_RESHAPE:
            onReshape(event);
            break;
        case EVENT_MOUSE_BUTTON:
            onMouseButton(member(event, "button"), member(event, "state"), member(event, "mod"),
                          member(event, "x"), member(event, "y"));
            break;
        case EVENT_MOUSE_MOTION:
            onMotion(member(event, "x"), member(event, "y"));
            break;
        case EVENT_READ:
            waitForSender();
            break;
        case EVENT_CONT:
            pollSender();
            break;
        case EVENT_KEYBOARD:
            onKeyboard(event);
            break;
        case EVENT_SKEYBOARD:
            onSpecialKey(event);
            break;
        case EVENT_DISPLAY:
            // Until a reshape has given a size that is not zero there is nothing to draw into. The
            // event is then dropped, firstFrameShown stays as it is, and before the first frame
            // that keeps the queue waiting.
            if (windowKnown()) renderFrame();
            break;
        case EVENT_IDLE:
            idle();
            break;
        default:  // EVENT_DIAL and everything else
            break;
    }
}

void ViewerState::handleItem(const psv& item) {
    switch (eventType(item)) {
        case CT_HEADER:
            header(item);
            break;
        case CT_DATA:
            data(item);
            break;
        case CT_END:
            scene.printEnd(item);
            break;
        default:  // 1004 and every code of the viewer's own events
            break;
    }
}

void ViewerState::takeItem(const psv& item) {
    try {
        handleItem(item);
    } catch (const char* text) {
        tell_skipped(text);
    } catch (const std::exception& failure) {
        tell_skipped(failure.what());
    }
}

void ViewerState::replay(const std::string& path) {
    // The stamp has its own handler because declare refuses an item that already carries
    // "elapsed". The return gives up that one item and lets the replay go on.
    replay_file(path, [this](psv& item) {
        try {
            item.declare("elapsed", output.elapsedMilliseconds(), true);
        } catch (const char* text) {
            tell_skipped(text);
            return;
        }
        takeItem(item);
    });
}

void ViewerState::header(const psv& item) {
    // Reading comes before any change, so a header that is refused here leaves the texture and the
    // scene as they were. The scene takes the setup last, after its texture has been made.
    const ImageSetup setup = ViewerScene::readHeader(item, output.maxTextureSide());
    output.makeImageTexture(setup);
    scene.applyHeader(setup, output.elapsedMilliseconds());
}

void ViewerState::data(const psv& item) {
    // A new image is drawn within the handling of its item, so it gets a frame of its own even
    // when one poll hands over several. A scene change just asks for a redisplay.
    switch (scene.applyData(item, output.elapsedMilliseconds())) {
        case ViewerScene::Change::Image:
            if (windowKnown()) renderFrame();
            break;
        case ViewerScene::Change::Scene:
            output.postRedisplay();
            break;
        case ViewerScene::Change::None:
            break;
    }
}

void ViewerState::idle() {
    // The pause comes before the test, so a pass with nothing to do takes it too.
    output.idlePause();
    if (!firstFrameShown || eventQueue.empty()) return;
    // The event leaves the queue before it is handled, because the handler pushes its successor
    // onto the same queue. With one network event the length goes 1, 0, 1.
    psv event = eventQueue.front();
    eventQueue.pop_front();
    eventSwitch(event);
}

void ViewerState::waitForSender() {
    if (input.waitForSender()) {
        eventQueue.push_back(make_event(EVENT_CONT, "EVENT_CONT"));
    } else {
        eventQueue.push_back(make_event(EVENT_READ, "EVENT_READ"));
    }
}

void ViewerState::pollSender() {
    // takeItem catches the failure of a bad item inside the callback. If it escaped from poll,
    // neither push below would run and the network event would stop circulating.
    if (input.poll([this](psv& item) { takeItem(item); }) == ViewerInput::Poll::Lost) {
        eventQueue.push_back(make_event(EVENT_READ, "EVENT_READ"));
    } else {
        eventQueue.push_back(make_event(EVENT_CONT, "EVENT_CONT"));
    }
}

void ViewerState::onKeyboard(const psv& event) {
    const int key = member(event, "key");
    const int x = member(event, "x");
    const int y = member(event, "y");
    uiContext.keyboard(static_cast<unsigned int>(key), x, y);
    widgetFrame();
    // toupper is defined for unsigned char values and EOF, hence the mask. 'q' (113) becomes 'Q'
    // (81), and the digit '0' stays itself.
    const int folded = std::toupper(key & 0xFF);
    if (folded == 'Q') {
        output.quit(0);
    } else if (folded == '0') {
        resetTrackball();
        output.postRedisplay();
        trace_line("0", "0");
    }
}

void ViewerState::onSpecialKey(const psv& event) {
    // The translated code shares the keyboard entry with ordinary characters: F1, GLUT code 1,
    // arrives as 128. A key without a code is still passed on, as 0.
    const int key = special_key_code(member(event, "key"));
    const int x = member(event, "x");
    const int y = member(event, "y");
    uiContext.keyboard(static_cast<unsigned int>(key), x, y);
    widgetFrame();
}

void ViewerState::onMouseButton(int button, int state, int modifiers, int x, int y) {
    if (button != kLeftButton) return;
    const bool pressed = state == kPressed;
    // The qualified name calls the base class's mouse directly, without virtual dispatch.
    uiContext.UIContext::mouse(kLeftButton, pressed, rv::widget_modifiers(modifiers), x, y);
    // The widgets see the button first. While they hold the focus, the trackball is told of
    // neither press nor release.
    if (uiContext.hasFocus()) {
        widgetFrame();
        output.postRedisplay();
        return;
    }
    // The trackball numbers the left button 1, where GLUT has 0. The same number stands in the
    // activations of resetTrackball, and the two must agree for dolly and pan to start.
    trackball.mouse(kTrackballLeftButton, trackball_modifier_code(output.currentModifiers()),
                    pressed, x, y);
}

void ViewerState::onMotion(int x, int y) {
    uiContext.motion(x, y);
    if (!uiContext.hasFocus()) trackball.motion(x, y);
    output.postRedisplay();
}

void ViewerState::onReshape(const psv& event) {
    windowHeight = member(event, "h");
    windowWidth = member(event, "w");
    // The size is stored before this test, so a zero width or height also stops renderFrame, while
    // the widgets and the trackball keep their last usable size.
    if (!windowKnown()) return;
    uiContext.reshape(windowWidth, windowHeight);
    trackball.reshape(windowWidth, windowHeight);
}

void ViewerState::renderFrame() {
    output.beginFrame(windowWidth, windowHeight);
    output.display(scene, trackball, windowWidth, windowHeight);
    // The widgets come after the view so that they lie on top of it, and before endFrame so that
    // they belong to the same frame.
    widgetFrame();
    output.endFrame();
    firstFrameShown = true;
}

void ViewerState::widgetFrame() {
    uiContext.begin();
    // The inset is taken off on both sides: a window of 800 by 600 gives a group at 20, 20 of 760
    // by 560.
    uiContext.beginGroup(rv::GroupLayoutFree,
                         rv::Rect{kFrameInset, kFrameInset, windowWidth - 2 * kFrameInset,
                                  windowHeight - 2 * kFrameInset});
    uiContext.endGroup();
    uiContext.end();
}

void ViewerState::resetTrackball() {
    trackball.dollyOn = Trackball::Activation{kTrackballLeftButton, kShiftCode};
    trackball.panOn = Trackball::Activation{kTrackballLeftButton, kCtrlCode};
    trackball.dolly = kStartDolly;
    trackball.dollySpeed = kDollySpeed;
    trackball.panSpeed = kPanSpeed;
    trackball.rotation = Trackball::Quaternion{};
}
