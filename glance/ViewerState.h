#pragma once

#include <deque>

#include "GlutUIContext.h"
#include "Trackball.h"
#include "psv.h"
#include "viewer_input.h"
#include "viewer_scene.h"

class ViewerOutput;

// The codes ("eventType") of the viewer's events.
enum ViewerEvent : int {
    EVENT_RESHAPE = 4103,
    EVENT_MOUSE_BUTTON = 4105,
    EVENT_MOUSE_MOTION = 4113,
    EVENT_DIAL = 4115,
    EVENT_READ = 4127,
    EVENT_CONT = 4129,
    EVENT_KEYBOARD = 4131,
    EVENT_SKEYBOARD = 4133,
    EVENT_DISPLAY = 4135,
    EVENT_IDLE = 4391,
};

// A new event record: "eventType" and "eventName".
psv make_event(int type, const char* name);

// The viewer: the one object of the program, reached by the window's
// callbacks. All its work comes as events, namespaces whose Int "eventType"
// says what happened. Window input is handled at once; the network work is
// done by one event (EVENT_READ while waiting for a sender, EVENT_CONT while
// one is connected) that circulates through the queue, which the idle step
// drains one event a pass once the first frame has been shown.
//
// Items from a sender or a replayed file are handled only as stream header,
// data and end (1001 to 1003); any other code from outside is ignored, so a
// peer can neither quit the viewer nor fake input. A bad item is skipped
// with one line and changes nothing. Everything that touches the window, the
// clock or GL goes through the ViewerOutput, so this class calls neither GLUT
// nor GL. One thread (the window's).
class ViewerState {
public:
    // `painter` draws the widgets and is owned by the state from here on.
    ViewerState(ViewerOutput& output, rv::UIPainter* painter, int port);

    // Stamps "elapsed" (refused with "[elapsed] already found" when there)
    // and handles the event.
    void dispatchEvent(psv& event);
    // Handles one event of the viewer's own table; codes outside it (1004
    // among them) are ignored.
    void eventSwitch(psv& event);
    // An item from outside: 1001 header, 1002 data, 1003 end; others are
    // ignored. A bad item throws, leaving everything as it was.
    void handleItem(const psv& item);
    // handleItem for a stream or replay: a bad item is told in one line.
    void takeItem(const psv& item);
    // Replays the "-in" file; its items are stamped as dispatched events.
    void replay(const std::string& path);

    void idle();
    void onKeyboard(const psv& event);
    void onSpecialKey(const psv& event);
    void onMouseButton(int button, int state, int modifiers, int x, int y);
    void onMotion(int x, int y);
    void onReshape(const psv& event);
    void renderFrame();
    // One widget pass: the group around the view (its frame) and nothing else.
    void widgetFrame();
    // The start configuration of the trackball: dolly on the left button
    // with shift, pan with ctrl, rotation reset, dolly offset -100; the pan
    // offset and the centre stay.
    void resetTrackball();

    ViewerScene scene;
    ViewerInput input;
    Trackball trackball;
    rv::GlutUIContext uiContext;
    std::deque<psv> eventQueue;
    int windowWidth = 0;
    int windowHeight = 0;
    bool firstFrameShown = false;

private:
    void header(const psv& item);
    void data(const psv& item);
    void waitForSender();
    void pollSender();
    bool windowKnown() const { return windowWidth != 0 && windowHeight != 0; }

    ViewerOutput& output;
};
