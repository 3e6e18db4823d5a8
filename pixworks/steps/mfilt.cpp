/*
 * Each header restarts the count, which rises before the compare: a "val" of 1 passes the first
 * item, 0 passes none.
 */
#include "mfilt.h"

#include "header_keys.h"

void MessFilter::init(psv& header) {
    settings = setup_group(header, "mfilt", "mfilt");
    count = 0;
    forward(header);
}

void MessFilter::putData(psv& item) {
    requireSetUp(settings.type() != Empty);
    ++count;
    if (count == setup_int(settings, "val", "mfilt")) forward(item);
}
