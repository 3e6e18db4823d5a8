#include "cNameSpace.h"
#include "cNameType.h"
#include "event_type.h"
#include "psv.h"

int eventType(const psv& item) {
    // Made once: every item passing a stage is asked, and a lookup by name
    // text builds its key anew. Members are ordered by name only.
    static const cNameType key{"eventType", Int};
    if (item.type() != Struct) return 0;
    const cNameSpace& members = item.rNs();
    const auto member = members.find(key);
    return member != members.end() && member->second.type() == Int ? member->second.rInt() : 0;
}

void setEventType(psv& item, int type) {
    item.remove("eventType", false);
    item.declare("eventType", type, true);
}

psv deepCopy(const psv& item) {
    psv copy;
    copy.init(Struct);
    copy.rNs().dup(item.rNs());
    return copy;
}
