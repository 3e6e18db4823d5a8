/*
 * Folds successive stream headers into one held header, with headerHeld telling the first from the
 * later ones.
 */
#include "EvMerger.h"

#include "cNameSpace.h"
#include "event_type.h"
#include "stage_header.h"

EvMerger::EvMerger() {
    typeIn = "ANY::ANY";
    typeOut = "ANY::ANY";
    header.init(Struct);
}

void EvMerger::put(psv& item) {
    int eventType = item["eventType"].rInt();
    if (eventType != CT_HEADER) {
        if (next != nullptr) next->put(item);
        return;
    }
    if (headerHeld == 0) {
        header.rNs().dup(item.rNs());
        headerHeld = 1;
        return;
    }
    header = stage_header(header, item);
    // Tested after the merge, so the held header is updated even when no step follows.
    if (next == nullptr) return;
    psv merged = deepCopy(header);
    next->put(merged);
}
