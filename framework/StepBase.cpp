#include "StepBase.h"

#include <iomanip>
#include <iostream>
#include <sstream>

void StepBase::put(psv& item) {
    switch (item["eventType"].rInt()) {
        case CT_DATA:
            putData(item);
            break;
        case CT_END:
            flush(item);
            break;
        case CT_HEADER:
            time = 0;
            init(item);
            break;
        default:
            forward(item);
            break;
    }
}

const char* StepBase::className() { return "StepBase"; }

void StepBase::init(psv&) {}

void StepBase::putData(psv&) {}

// The line is formatted apart and written at once, so the lines of steps that
// end on several stage threads together do not mix.
void StepBase::flush(psv& item) {
    std::ostringstream line;
    line << std::setw(10) << (name.empty() ? className() : name.c_str())
         << " time = " << std::setw(10) << static_cast<float>(time * 1e-6) << " sec \n";
    std::cout << line.str() << std::flush;
    forward(item);
}

void StepBase::forward(psv& item) {
    if (next != nullptr) next->put(item);
}
