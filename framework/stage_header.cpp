#include "stage_header.h"

#include "cNameSpace.h"
#include "event_type.h"
#include "psv.h"

namespace {

// The members that describe a stream's frames.
constexpr const char* kFrameKeys[] = {"dataX", "dataY", "dataFormat", "VideoFormat"};

}  // namespace

psv stage_header(const psv& settings, const psv& stream) {
    const cNameSpace& incoming = stream.rNs();
    psv header = deepCopy(settings);
    cNameSpace& members = header.rNs();
    members.merge(incoming);
    // "VideoFormat" qualifies "dataFormat": a new format without one has none.
    if (incoming.lookup("dataFormat") != nullptr) members.erase("VideoFormat", false);
    cNameSpace described;
    for (const char* key : kFrameKeys) {
        const auto member = incoming.find(cNameType(key, Empty));
        if (member == incoming.end()) continue;
        members.erase(key, false);
        described.emplace(member->first, member->second);
    }
    // merge copies deeply: the result shares no value with the stream.
    members.merge(described);
    return header;
}
