/*
 * Checks the event record that workers exchange: what a bare code builds, that copies refer to one
 * item, the numeric codes, and what becomes of an item posted to a running or a stopped worker.
 * KeepingWorker passes the item from its own thread to the test thread under a mutex.
 */
#include <gtest/gtest.h>

#include "CEventWorker.h"
#include "SEvent.h"
#include "namespace.h"

namespace {

TEST(SEvent, EventMadeFromACodeCarriesANewEmptyStructAndNoRing) {
    SEvent first(EVENT_INIT);
    SEvent second(EVENT_INIT);
    EXPECT_EQ(first.code, 225);
    EXPECT_EQ(first.ring, nullptr);
    ASSERT_EQ(first.data.type(), Struct);
    EXPECT_TRUE(first.data.rNs().empty());
    // Compares addresses: with one shared default struct, a field declared on one event would show
    // up in the other.
    EXPECT_NE(&first.data.rNs(), &second.data.rNs());
}

TEST(SEvent, CopiesShareTheItem) {
    SEvent original(EVENT_RUN);
    original.data.declare("eventType", 1002, true);
    SEvent copy = original;
    copy.data["eventType"].rInt() = 1003;
    EXPECT_EQ(original.data["eventType"].rInt(), 1003);
}

TEST(SEvent, CodesKeepTheirValues) {
    EXPECT_EQ(EVENT_INIT, 225);
    EXPECT_EQ(EVENT_RUN, 16384);
    EXPECT_EQ(EVENT_DATA, 16640);
    EXPECT_EQ(EVENT_COMPLETE, 17152);
    EXPECT_EQ(EVENT_QUIT, 4112);
}

// Worker that keeps the item of the one event it handles.
class KeepingWorker : public CEventWorker<SEvent> {
public:
    // Joins the thread while the mutex, the condition variable and the kept item that its handler
    // uses still exist.
    ~KeepingWorker() override { exit(); }
    void eventSwitch(SEvent& event) override {
        std::lock_guard<std::mutex> lock(mutex);
        kept = event.data;
        handled = true;
        cond.notify_all();
    }
    psv waitKept() {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [this] { return handled; });
        return kept;
    }

private:
    std::mutex mutex;
    std::condition_variable cond;
    bool handled = false;
    psv kept;
};

TEST(SEvent, ItemPostedToAWorkerArrivesAsTheSameValue) {
    psv item;
    item.init(Struct);
    item.declare("eventType", 1002, true);
    KeepingWorker worker;
    worker.start();
    worker.putEvent(SEvent(EVENT_RUN, item));
    psv kept = worker.waitKept();
    EXPECT_TRUE(kept.sharesWith(item));
}

TEST(SEvent, ItemPostedToAStoppedWorkerIsReleasedUnhandled) {
    psv item;
    item.init(Struct);
    KeepingWorker worker;
    worker.start();
    worker.exit();
    worker.putEvent(SEvent(EVENT_DATA, item));
    // The posted temporary is gone by now, so a count of 1 means that no queue still holds the
    // struct.
    EXPECT_EQ(item.useCount(), 1);
}

}  // namespace
