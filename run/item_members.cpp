#include "item_members.h"

#include "cNameSpace.h"
#include "cNameType.h"
#include "psv.h"

namespace {

// Members are ordered by name only, so the declared type of a key is not used.
const cNameType kEventTypeKey{"eventType", Int};
const cNameType kHandleKey{"handle", Int};

psv* member(const psv& item, const cNameType& key) {
    cNameSpace& members = item.rNs();
    auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

}  // namespace

int item_event_type(const psv& item) {
    if (item.type() != Struct) return 0;
    const psv* type = member(item, kEventTypeKey);
    return type != nullptr && type->type() == Int ? type->rInt() : 0;
}

psv* item_handle(const psv& item) { return member(item, kHandleKey); }
