/*
 * Replaces the handle of a data item by the pixels it names, so that the record stands without the
 * pool. An item failing one of the tests is returned unchanged.
 */
#include "item_record.h"

#include "cArray.h"
#include "cNameSpace.h"
#include "event_type.h"
#include "handles.h"
#include "psv.h"

psv item_record(const psv& item) {
    const psv* eventType = item.rNs().lookup("eventType");
    const psv* handle = item.rNs().lookup("handle");
    if (eventType == nullptr || eventType->type() != Int || eventType->rInt() != CT_DATA)
        return item;
    if (handle == nullptr || handle->type() != Int) return item;
    const cArray* pixels = getPhA(static_cast<uint32_t>(handle->rInt()));
    if (pixels == nullptr) return item;
    psv record;
    record.init(Struct);
    // The edits below work on this duplicate, so the item itself keeps its handle.
    record.rNs().dup(item.rNs());
    record.remove("handle", true);
    record.declare("data", *pixels, true);
    return record;
}
