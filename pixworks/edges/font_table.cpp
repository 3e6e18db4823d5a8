/*
 * Dumps the built-in glyph table as C source text, one line per glyph.
 */
#include "font_table.h"

#include <fstream>

#include "frame_text.h"

bool writeFontTable(const std::string& path) {
    std::ofstream out(path, std::ios::trunc);
    if (!out) return false;
    out << "\nchar FONT_8_16[]={\n";
    for (int c = 0; c < 256; ++c) {
        for (int r = 0; r < 16; ++r) {
            const bool last = c == 255 && r == 15;
            out << "0x" << std::hex << static_cast<unsigned>(FONT_8_16[c * 16 + r])
                << (last ? "}" : ",");
        }
        out << "\n";
    }
    out << ";\n";
    // Closing flushes the buffer, so a late write error still shows in fail().
    out.close();
    return !out.fail();
}
