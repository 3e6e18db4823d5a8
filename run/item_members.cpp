#include "item_members.h"

#include "cNameSpace.h"
#include "cNameType.h"
#include "psv.h"

psv* item_handle(const psv& item) {
    // Members are ordered by name only, so the declared type of the key is not used.
    static const cNameType key{"handle", Int};
    cNameSpace& members = item.rNs();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}
