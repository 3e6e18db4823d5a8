#pragma once

#include <cstdint>
#include <string>

#include "cChain.h"
#include "event_type.h"

// A chain element that turns the stream of items into calls by "eventType":
// init for the stream header (1001), putData for each data item (1002) and
// flush for the end (1003); any other value passes on unchanged. A concrete
// step reads its parameters in init, works in putData, forwards what it makes
// to `next` itself and adds the microseconds its work takes to `time`.
// Nothing is caught here: errors go back to the caller of put.
class StepBase : public cChain {
public:
    void put(psv& item) override;
    const char* className() override;

    // The stream header; does nothing and does not forward.
    virtual void init(psv& header);
    // One data item; does nothing and does not forward.
    virtual void putData(psv& item);
    // The end item: prints the timing line, then forwards the item.
    virtual void flush(psv& item);

    // Name shown in the timing line; the class name when empty.
    std::string name;
    // Microseconds spent on the current stream; each stream header resets it.
    int64_t time = 0;

protected:
    // Passes the item to `next`, when there is one.
    void forward(psv& item);
};
