/*
 * Turns parsed values into one-line text that tests can compare with literals, and runs parsers
 * over text held in memory. render calls itself for the members of structs and struct arrays, and
 * numbers, array elements included, pass through one formatter. read_block makes a single parse()
 * call and returns its result, outcome, rendered block and captured output together.
 */
#include "nspars_render.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"

namespace {

// Seventeen significant digits keep different doubles apart, while whole numbers stay short: 1
// prints as 1, but 0.1 as 0.10000000000000001.
std::string number(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

template <class T>
std::string elements(const cArray& array) {
    std::string text;
    const int count = array.dx * array.dy * array.dz;
    for (int i = 0; i < count; ++i) {
        T element;
        // Copying the bytes avoids reading data through a T pointer, which would depend on its
        // alignment and real type.
        std::memcpy(&element, array.data + i * sizeof(T), sizeof(T));
        text += (i ? "," : "") + number(static_cast<double>(element));
    }
    return text;
}

std::string array_elements(const cArray& array) {
    switch (array.type) {
        case Char: return elements<char>(array);
        case Uchar: return elements<unsigned char>(array);
        case Short: return elements<short>(array);
        case Ushort: return elements<unsigned short>(array);
        case Int: return elements<int>(array);
        case Uint: return elements<unsigned int>(array);
        case Half: return elements<half>(array);
        case Float: return elements<float>(array);
        case Double: return elements<double>(array);
        default: return "?";
    }
}

}  // namespace

std::string render(const psv& value) {
    switch (value.type()) {
        case Char: return "Char " + number(value.rChar());
        case Uchar: return "Uchar " + number(value.rUchar());
        case Short: return "Short " + number(value.rShort());
        case Ushort: return "Ushort " + number(value.rUshort());
        case Int: return "Int " + number(value.rInt());
        case Uint: return "Uint " + number(value.rUint());
        case Half: return "Half " + number(value.rHalf());
        case Float: return "Float " + number(value.rFloat());
        case Double: return "Double " + number(value.rDouble());
        case String: return "String '" + value.rString() + "'";
        case Struct: {
            std::string text = "{";
            for (const auto& [key, member] : value.rNs()) {
                // Text longer than the opening brace means a member is already there, so a blank
                // is due.
                text += (text.size() > 1 ? " " : "") + key.name + "=" + render(member);
            }
            return text + "}";
        }
        case Array: {
            const cArray& array = value.rCa();
            // Sizes are printed z, y, x: dx 2 with dy and dz 1 reads [1,1,2], followed by two
            // elements.
            return std::string(cNameSpace::typeName[array.type]) + "[" + std::to_string(array.dz) + "," +
                   std::to_string(array.dy) + "," + std::to_string(array.dx) + "](" + array_elements(array) + ")";
        }
        case StructArray: {
            std::string text = "[";
            for (const psv& element : value.rNsa()) text += (text.size() > 1 ? "," : "") + render(element);
            return text + "]";
        }
        default: return "Empty";
    }
}

std::unique_ptr<TextParser> parser_over(const std::string& text) {
    return std::make_unique<TextParser>(std::make_unique<std::istringstream>(text));
}

BlockRead read_block(TextParser& parser) {
    psv block;
    // Both captures start before parse() and are fetched before the next call, because gtest
    // allows one capture per stream at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const bool result = parser.parse(block);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    // The block is rendered whatever the result, so members read before a failure remain visible.
    return {result, parser.lastOutcome(), render(block), out, err};
}

// The parser ends with this call, so text behind the first block is never parsed.
BlockRead read_first_block(const std::string& text) {
    std::unique_ptr<TextParser> parser = parser_over(text);
    return read_block(*parser);
}
