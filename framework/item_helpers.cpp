#include "cNameSpace.h"
#include "event_type.h"
#include "psv.h"

int eventType(const psv& item) {
    if (item.type() != Struct) return 0;
    const psv* member = item.rNs().lookup("eventType");
    return member != nullptr && member->type() == Int ? member->rInt() : 0;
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
