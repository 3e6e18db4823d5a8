#include "mfilt.h"

void MessFilter::init(psv& header) {
    settings = header["mfilt"];
    count = 0;
    forward(header);
}

void MessFilter::putData(psv& item) {
    requireSetUp(settings.type() != Empty);
    ++count;
    if (count == settings["val"].rInt()) forward(item);
}
