/*
 * Writes a video format record to the trace, field by field in declaration order. The compression
 * code appears twice, as a number and as text.
 */
#include "VideoFormatRecord.h"

#include <string>

#include "trace_line.h"

namespace {

std::string characters_of(uint32_t code) {
    std::string text;
    // Taking the low byte first turns 0x32595559 into "YUY2". Shifting the value, rather than
    // reading its memory, gives the same text on either byte order.
    for (int shift = 0; shift < 32; shift += 8) {
        char c = static_cast<char>((code >> shift) & 0xFF);
        // A code of 0 becomes four dots, so the text has four characters whatever the code.
        text += (c >= 0x20 && c < 0x7F) ? c : '.';
    }
    return text;
}

template <class T>
void field_line(T value, const char* field) {
    trace_line(std::to_string(value), std::string("bih-> ") + field);
}

}  // namespace

void printBitmapInfoHeader(const VideoFormatRecord& record) {
    trace_text("BITMAPINFOHEADER");
    field_line(record.biSize, "biSize");
    field_line(record.biWidth, "biWidth");
    field_line(record.biHeight, "biHeight");
    field_line(record.biPlanes, "biPlanes");
    field_line(record.biBitCount, "biBitCount");
    field_line(record.biCompression, "biCompression");
    trace_line(characters_of(record.biCompression), "(char*) &bih->biCompression");
    field_line(record.biSizeImage, "biSizeImage");
    field_line(record.biXPelsPerMeter, "biXPelsPerMeter");
    field_line(record.biYPelsPerMeter, "biYPelsPerMeter");
    field_line(record.biClrUsed, "biClrUsed");
    field_line(record.biClrImportant, "biClrImportant");
}
