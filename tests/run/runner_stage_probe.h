#pragma once

#include <condition_variable>
#include <mutex>
#include <vector>

#include "CEventWorker.h"
#include "SEvent.h"
#include "TBuffer.h"
#include "cArray.h"
#include "handles.h"
#include "psv.h"
#include "support/test_frame.h"

// Stands in for the application in stage tests: the parent of the stages and
// the reader of the last rings.
namespace runner_stage {

struct Arrival {
    const TBuffer* ring;
    int eventType;
    int frame;
    bool pixelsRight;
};

inline bool pixels_right(const psv& item, int frame) {
    const psv* handle = item.rNs().lookup("handle");
    if (handle == nullptr) return false;
    const cArray* pixels = getPhA(static_cast<uint32_t>(handle->rInt()));
    if (pixels == nullptr || pixels->type != Ushort) return false;
    for (int y = 0; y < pixels->dy; ++y) {
        for (int x = 0; x < pixels->dx; ++x) {
            if (*reinterpret_cast<const uint16_t*>(pixels->getOffset(x, y, 0)) !=
                test_pixel(frame, x, y))
                return false;
        }
    }
    return true;
}

// Parent of the stages and reader of the last rings, which it takes as the
// application does. Records what arrives; overwrites the pixels of items
// from `scribbleRing` once they are checked.
class StageProbe : public CMasterEventWorker<SEvent> {
public:
    ~StageProbe() override { exit(); }

    void eventSwitch(SEvent& event) override {
        if (event.code == EVENT_QUIT) {
            std::lock_guard<std::mutex> lock(mutex);
            ++quits;
            cond.notify_all();
            return;
        }
        if (event.code != EVENT_DATA || event.ring == nullptr) return;
        TBuffer* ring = event.ring;
        // As the application takes: every item held and those arriving
        // during a short spin, each image released once it is checked.
        const auto record = [&](psv& item) {
            Arrival arrival{ring, item["eventType"].rInt(), -1, false};
            psv frame;
            if (item.find("frame", frame)) {
                arrival.frame = frame.rInt();
                arrival.pixelsRight = pixels_right(item, arrival.frame);
                if (ring == scribbleRing)
                    getPhA(static_cast<uint32_t>(item["handle"].rInt()))->clear();
            }
            ring->release();
            std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(arrival);
            if (arrival.eventType == 1003) ++ends;
            cond.notify_all();
            return true;
        };
        if (ring->takeArriving(record, [this] { return eventsQueued(); })) putEvent(event);
    }

    void waitForEnds(int count) {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return ends >= count; });
    }
    void waitForQuit() {
        std::unique_lock<std::mutex> lock(mutex);
        cond.wait(lock, [&] { return quits > 0; });
    }

    // Frames in arrival order from one ring (all rings for null).
    std::vector<int> frames(const TBuffer* ring = nullptr) const {
        std::vector<int> found;
        for (const Arrival& a : arrivals)
            if (a.eventType == 1002 && (ring == nullptr || a.ring == ring))
                found.push_back(a.frame);
        return found;
    }

    const TBuffer* scribbleRing = nullptr;
    std::vector<Arrival> arrivals;
    int ends = 0;
    int quits = 0;

private:
    std::mutex mutex;
    std::condition_variable cond;
};

}  // namespace runner_stage
