/*
 * Translates GLUT's key, wheel and modifier numbers by table and by simple tests, with no state
 * that changes. The key table is computed at compile time, so it is ready before any code runs.
 */
#include "special_keys.h"

#include <cstddef>

namespace {

constexpr int kFunctionKeys = 12;
constexpr int kFirstFunctionCode = 128;
constexpr int kFirstNavigationKey = 100;
constexpr int kLastNavigationKey = 108;
constexpr int kFirstNavigationCode = 140;

constexpr std::array<uint8_t, 108> make_table() {
    std::array<uint8_t, 108> table{};
    for (int key = 1; key <= kFunctionKeys; ++key)
        table[key - 1] = static_cast<uint8_t>(kFirstFunctionCode + key - 1);
    for (int key = kFirstNavigationKey; key <= kLastNavigationKey; ++key)
        table[key - 1] = static_cast<uint8_t>(kFirstNavigationCode + key - kFirstNavigationKey);
    return table;
}

constexpr int kWheelUpButton = 3;
constexpr int kWheelDownButton = 4;
constexpr int kPressed = 0;
constexpr int kKeyUp = 101;
constexpr int kKeyDown = 103;

constexpr int kShift = 1;
constexpr int kCtrl = 2;
constexpr int kAlt = 4;

}  // namespace

const std::array<uint8_t, 108> specialKeyTable = make_table();

int special_key_code(int glutKey) {
    // The range is tested before the cast, since key 0 would otherwise become a huge index.
    if (glutKey < 1 || glutKey > static_cast<int>(specialKeyTable.size())) return 0;
    return specialKeyTable[static_cast<size_t>(glutKey - 1)];
}

int wheel_key(int button, int state) {
    if (state != kPressed) return 0;
    if (button == kWheelUpButton) return kKeyUp;
    if (button == kWheelDownButton) return kKeyDown;
    return 0;
}

int trackball_modifier_code(int glutModifiers) {
    int code = 0;
    // Alt is tested first, so it wins over ctrl. Its code 3 already contains the shift bit: alt
    // with shift (5) and ctrl with shift (3) both give 3.
    if (glutModifiers & kAlt) {
        code = 3;
    } else if (glutModifiers & kCtrl) {
        code = 2;
    }
    if (glutModifiers & kShift) code |= 1;
    return code;
}
