/*
 * Dispatches each item by its event type: headers, data and ends go to overridable handlers, other
 * items straight to the next step.
 */
#include "StepBase.h"

#include <iomanip>

#include "ConsoleLine.h"
#include "time_count.h"

void StepBase::put(psv& item) {
    switch (item["eventType"].rInt()) {
        case CT_DATA:
            putData(item);
            break;
        case CT_END:
            flush(item);
            break;
        case CT_HEADER:
            // Cleared before init, so time that init adds is kept.
            time = 0;
            init(item);
            break;
        default:
            forward(item);
            break;
    }
}

const char* StepBase::className() { return "StepBase"; }

// Passes nothing on, nor does putData; a derived step forwards such items itself.
void StepBase::init(psv&) {}

void StepBase::putData(psv&) {}

void StepBase::flush(psv& item) {
    ConsoleLine() << std::setw(10) << (name.empty() ? className() : name.c_str()) << " time = "
                  << std::setw(10) << seconds_of(time) << " sec \n"
                  << std::flush;
    forward(item);
}

void StepBase::forward(psv& item) {
    if (next != nullptr) next->put(item);
}
