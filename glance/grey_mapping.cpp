#include "grey_mapping.h"

#include "invariant.h"

uint16_t mapped_grey(uint16_t sample, int window, int level) {
    const float scale = window == 0 ? 1.0f : static_cast<float>(1.0 / window);
    const int64_t offset = int64_t{sample} - 32768 - level;
    const float t = static_cast<float>(offset) * scale;
    const double d = (static_cast<double>(t) + 0.5) * 65535.0;
    if (!(d > 0.0)) return 0;
    if (d >= 65535.0) return 65535;
    return static_cast<uint16_t>(d);
}

void GreyMapping::setup(int newWindow, int newLevel) {
    if (!table.empty() && newWindow == window && newLevel == level) return;
    window = newWindow;
    level = newLevel;
    table.resize(65536);
    for (uint32_t s = 0; s < 65536; ++s)
        table[s] = mapped_grey(static_cast<uint16_t>(s), window, level);
}

void GreyMapping::apply(const uint16_t* in, uint16_t* out, size_t count) const {
    INVARIANT(!table.empty());
    const uint16_t* lookup = table.data();
    for (size_t i = 0; i < count; ++i) out[i] = lookup[in[i]];
}
