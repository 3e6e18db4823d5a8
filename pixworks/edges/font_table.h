#pragma once

#include <string>

// Writes FONT_8_16 as a C array declaration into the file at `path`: an
// empty line, "char FONT_8_16[]={", one line of 16 "0x.." values (lower-case
// hexadecimal, no leading zeros) per glyph, each followed by "," but the
// very last by "}", then ";". False, with nothing written, when the file
// cannot be opened or written.
bool writeFontTable(const std::string& path);
