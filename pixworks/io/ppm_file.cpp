/*
 * Turns the body of a binary Netpbm stream into packed RGB bytes, and writes such bytes out as a
 * P6 file. Reading runs from header numbers, through the size checks, to allocation and pixels, so
 * a refused header costs no pixel buffer. The header helpers share the stream position: each
 * leaves the first character it does not use for the next reader. SampleScale is built from maxval
 * once the header has passed, and maps samples either in place or row by row. The pixel buffer has
 * a local owner until the last row is in, and only then goes to the caller.
 */
#include "ppm_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "trace_line.h"

namespace {

// Two sides of at most this value keep the later product 3 * width * height at 3e18 or less,
// within 64 unsigned bits.
constexpr long kMaxHeaderNumber = 1000000000;

// Skips blanks and comment lines; counts the comments.
void skip_blanks_and_comments(std::FILE* file, int& comments) {
    // A comment is consumed with its newline, then the loop goes on, so blanks and comments may
    // alternate. Data ending inside a comment meets EOF again on the next pass and returns.
    for (;;) {
        int c = std::getc(file);
        if (c == '#') {
            ++comments;
            trace_text("readppm params error");
            do c = std::getc(file);
            while (c != '\n' && c != EOF);
            continue;
        }
        if (c == EOF) return;
        if (!std::isspace(c)) {
            std::ungetc(c, file);
            return;
        }
    }
}

// A decimal header number of at most kMaxHeaderNumber; false when there is none.
bool read_header_number(std::FILE* file, int& comments, long& value) {
    skip_blanks_and_comments(file, comments);
    int c = std::getc(file);
    if (c == EOF || !std::isdigit(c)) return false;
    value = 0;
    while (c != EOF && std::isdigit(c)) {
        value = value * 10 + (c - '0');
        // Tested after every digit, so a long run of digits stops early; 1000000000 passes and
        // 1000000001 does not.
        if (value > kMaxHeaderNumber) return false;
        c = std::getc(file);
    }
    // The character after the digits stays in the stream: after maxval it is the separator that
    // read_ppm_body must still see.
    if (c != EOF) std::ungetc(c, file);
    return true;
}

// The bytes from the position of `file` to its end; -1 when that cannot be
// known (not a regular file).
long long bytes_left(std::FILE* file) {
    struct stat status;
    const int descriptor = fileno(file);
    if (descriptor < 0 || fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) return -1;
    // ftell gives the stream's logical position; the descriptor's own offset may be further on
    // because of buffering.
    const long position = std::ftell(file);
    return position < 0 ? -1 : static_cast<long long>(status.st_size) - position;
}

// Samples of a file with maxval m to bytes: min(v, m) * 255 / m, the integer
// division done as an exact multiply and shift (v * 255 < 2^24, so 24 bits
// past the divisor's width are enough), one-byte samples through a table.
class SampleScale {
public:
    // The multiplier is 2^shift / maxval rounded up. For maxval 15 the width is 4, the shift 28
    // and the multiplier 17895698; sample 7 gives 1785 * 17895698 >> 28 = 119, the same as 1785 /
    // 15. The table is filled last because of() needs the other three fields.
    explicit SampleScale(long maxval) : maxval_(static_cast<uint64_t>(maxval)) {
        int width = 0;
        while ((uint64_t{1} << width) < maxval_) ++width;
        shift_ = 24 + width;
        multiplier_ = ((uint64_t{1} << shift_) + maxval_ - 1) / maxval_;
        for (uint64_t v = 0; v < 256; ++v) table_[v] = of(v);
    }
    bool identity() const { return maxval_ == 255; }
    // `in` and `out` may be the same buffer, since each byte is read before its own place is
    // written.
    void bytes(const unsigned char* in, unsigned char* out, size_t count) const {
        for (size_t i = 0; i < count; ++i) out[i] = table_[in[i]];
    }
    // Two-byte samples, most significant byte first.
    void words(const unsigned char* in, unsigned char* out, size_t count) const {
        // With maxval 1023 the bytes 1, 0 form 256, which becomes 65280 / 1023 = 63.
        for (size_t i = 0; i < count; ++i) out[i] = of((uint64_t{in[2 * i]} << 8) | in[2 * i + 1]);
    }

private:
    unsigned char of(uint64_t v) const {
        if (v > maxval_) v = maxval_;
        return static_cast<unsigned char>((v * 255 * multiplier_) >> shift_);
    }
    uint64_t maxval_;
    uint64_t multiplier_;
    int shift_;
    unsigned char table_[256];
};

bool refuse(std::string& why, const std::string& reason) {
    why = reason;
    return false;
}

}  // namespace

bool read_ppm_body(std::FILE* file, int kind, int& width, int& height, unsigned char*& buffer,
                   std::string& why) {
    if (kind != 5 && kind != 6)
        return refuse(why, "P" + std::to_string(kind) + " files are not read, only P5 and P6");
    int comments = 0;
    long size[3];
    const char* what[3] = {"width", "height", "maxval"};
    for (int i = 0; i < 3; ++i) {
        // Refusing zero here also keeps maxval a valid divisor and the row size above zero.
        if (!read_header_number(file, comments, size[i]) || size[i] == 0)
            return refuse(why, std::string("no usable ") + what[i] + " in the Netpbm header");
    }
    if (comments > 0) trace_text("readppm params error");
    long maxval = size[2];
    if (maxval > 65535) return refuse(why, "maxval " + std::to_string(maxval) + " is above 65535");
    // Exactly one blank is taken, because the next byte is already a sample and may itself have
    // the value of a blank.
    int separator = std::getc(file);
    if (separator == EOF || !std::isspace(separator))
        return refuse(why, "no blank after the Netpbm header");
    unsigned long long bytes =
        3ull * static_cast<unsigned long long>(size[0]) * static_cast<unsigned long long>(size[1]);
    // The limit counts RGB output, so a grey file is charged three bytes per pixel too. Passing it
    // also bounds both sides far below the int range they are cast to at the end.
    if (bytes > kMaxImageFileBytes) {
        return refuse(why, std::to_string(size[0]) + " x " + std::to_string(size[1]) +
                               " pixels is above the limit of " +
                               std::to_string(kMaxImageFileBytes) + " bytes");
    }
    const int channels = kind == 6 ? 3 : 1;
    const int sampleBytes = maxval > 255 ? 2 : 1;
    // A 10 x 4 P5 file with maxval 1000 has 120 output bytes, 40 samples and 80 bytes to read.
    const unsigned long long sampleCount = bytes / 3 * channels;
    long long left = bytes_left(file);
    // An unknown length (-1) skips this test, and the reads below then detect a short file.
    // Surplus bytes are accepted.
    if (left >= 0 && static_cast<unsigned long long>(left) < sampleCount * sampleBytes) {
        return refuse(why, "the file holds " + std::to_string(left) +
                               " bytes of pixels, its header announces " +
                               std::to_string(sampleCount * sampleBytes));
    }
    trace_line(std::to_string(size[0]), "*W");
    trace_line(std::to_string(size[1]), "*H");

    std::unique_ptr<unsigned char[]> pixels(new (std::nothrow) unsigned char[bytes]);
    if (!pixels) return refuse(why, "out of memory for " + std::to_string(bytes) + " bytes");
    const SampleScale scale(maxval);
    const size_t rowSamples = static_cast<size_t>(size[0]) * channels;
    const size_t rowBytes = rowSamples * sampleBytes;
    if (channels == 3 && sampleBytes == 1) {
        // The samples land where their bytes go and are scaled in place.
        const size_t got = std::fread(pixels.get(), 1, bytes, file);
        // Rows count from 0: with 12-byte rows, 25 bytes read means the file ends in row 2.
        if (got != bytes)
            return refuse(why, "the file ends in pixel row " + std::to_string(got / rowBytes));
        if (!scale.identity()) scale.bytes(pixels.get(), pixels.get(), bytes);
    } else {
        std::vector<unsigned char> row(rowBytes);
        std::vector<unsigned char> scaled(rowSamples);
        unsigned char* target = pixels.get();
        for (long y = 0; y < size[1]; ++y) {
            if (std::fread(row.data(), 1, row.size(), file) != row.size())
                return refuse(why, "the file ends in pixel row " + std::to_string(y));
            // Colour samples are scaled straight into the image; grey ones go through `scaled`
            // first, to be tripled below.
            unsigned char* out = channels == 3 ? target : scaled.data();
            if (sampleBytes == 1) {
                scale.bytes(row.data(), out, rowSamples);
            } else {
                scale.words(row.data(), out, rowSamples);
            }
            if (channels == 1) {
                for (size_t i = 0; i < rowSamples; ++i) target[3 * i] = target[3 * i + 1] = target[3 * i + 2] = scaled[i];
            }
            target += 3 * static_cast<size_t>(size[0]);
        }
    }
    width = static_cast<int>(size[0]);
    height = static_cast<int>(size[1]);
    buffer = pixels.release();
    return true;
}

bool write_ppm_file(const char* name, int width, int height, const unsigned char* rgb) {
    if (width <= 0 || height <= 0 || rgb == nullptr) return false;
    std::FILE* file = std::fopen(name, "wb");
    if (file == nullptr) return false;
    size_t bytes = 3 * static_cast<size_t>(width) * static_cast<size_t>(height);
    bool written = std::fprintf(file, "P6\n%d %d\n255\n", width, height) > 0 &&
                   std::fwrite(rgb, 1, bytes, file) == bytes;
    // The close runs even after a failed write, and its result counts because buffered bytes may
    // reach the file only then.
    bool closed = std::fclose(file) == 0;
    return written && closed;
}
