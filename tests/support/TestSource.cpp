/*
 * Generates a stream of 16-bit test frames. init reads the settings, makes one texture and sends
 * the header on with the frame size and format. Each putData call then fills that texture and
 * forwards one item, until count is reached and the run item itself becomes the end. All items
 * carry the same handle, so a frame's pixels last only until the next putData.
 */
#include "TestSource.h"

#include <chrono>
#include <string>

#include "cArray.h"
#include "cNameSpace.h"
#include "err.h"
#include "handles.h"
#include "test_frame.h"

namespace {

int int_setting(psv& settings, const char* key, int low, int high) {
    int value = settings[key].rInt();
    if (value < low || value > high) err("tsource: [%s] out of range", key);
    return value;
}

void replace(psv& header, const char* key, int value) {
    header.remove(key, false);
    header.declare(key, value, true);
}

}  // namespace

TestSource::TestSource() {
    typeIn = "CPU::ANY";
    typeOut = "CPU::u_1x16";
    name = "tsource";
}

void TestSource::init(psv& header) {
    psv& settings = header["tsource"];
    count = int_setting(settings, "count", 0, 1 << 20);
    int width = int_setting(settings, "width", 1, 8192);
    int height = int_setting(settings, "height", 1, 8192);
    psv fail;
    // Without the setting, -1 never equals emitted, which starts at 0, so no frame fails.
    failAt = settings.find("failAt", fail) ? fail.rInt() : -1;
    emitted = 0;
    frame.reset(CTexture::make(fmt::u_1x16, width, height));
    replace(header, "dataX", width);
    replace(header, "dataY", height);
    header.remove("dataFormat", false);
    header.declare("dataFormat", std::string("CPU::u_1x16"), true);
    forward(header);
}

void TestSource::putData(psv& runItem) {
    if (!frame) throw "tsource: no stream header before the first run";
    // The end is tested before failAt, so a failAt of count or more does not throw; with count 0
    // the first run ends the stream.
    if (emitted >= count) {
        runItem["eventType"].rInt() = CT_END;
        return;
    }
    if (emitted == failAt) throw "tsource: failing on purpose";
    auto started = std::chrono::steady_clock::now();
    cArray* pixels = getPhA(frame->handle);
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            *reinterpret_cast<uint16_t*>(pixels->getOffset(x, y, 0)) = test_pixel(emitted, x, y);
        }
    }
    psv item;
    item.init(Struct);
    item.declare("eventType", CT_DATA, true);
    item.declare("handle", static_cast<int>(frame->handle), true);
    item.declare("frame", emitted, true);
    ++emitted;
    // The time is added before forward, so what forward takes is not counted.
    time += std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                  started)
                .count();
    forward(item);
}
