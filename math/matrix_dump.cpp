// File dumps of Matrix: ASCII PGM, text, raw 32-bit floats and raw 16-bit
// words. Files are written in binary mode (one line feed per line); a file
// that cannot be opened or fully written makes the dump return false.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "Matrix.h"

namespace {

constexpr int kPgmMaximum = 32000;

// Owns an open FILE*; close() reports whether everything reached the file.
class OutputFile {
public:
    explicit OutputFile(const char* path) : file_(path ? std::fopen(path, "wb") : nullptr) {}
    ~OutputFile() {
        if (file_) std::fclose(file_);
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    std::FILE* get() { return file_; }
    void write(const unsigned char* bytes, std::size_t count) {
        if (count > 0) std::fwrite(bytes, 1, count, file_);
    }
    bool close() {
        const bool ok = std::ferror(file_) == 0;
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return ok && closed;
    }

private:
    std::FILE* file_;
};

// max - min in double, exact for every element type: float subtracts in
// float, int in 64 bits, the smaller integers in int.
template <typename T>
double value_range(T largest, T smallest) {
    if constexpr (std::is_floating_point_v<T>)
        return static_cast<double>(static_cast<T>(largest - smallest));
    else
        return static_cast<double>(static_cast<long long>(largest) - smallest);
}

// A PGM sample: (x - offset) / scale truncated toward zero, clamped to the
// header's maximum; a zero scale (constant image) and NaN give 0.
int pgm_sample(double x, double offset, double scale) {
    if (scale == 0.0) return 0;
    const double v = (x - offset) * (1.0 / scale);
    if (!(v > 0.0)) return 0;
    if (v >= kPgmMaximum) return kPgmMaximum;
    return static_cast<int>(v);
}

// trunc(x + 32768.5) - 32768 modulo 2^16: x rounded half up, wrapping.
std::uint16_t int16_word(double x) {
    const double t = std::trunc(x + 32768.5);
    if (!(std::fabs(t) < 9.0e18)) return 0;
    return static_cast<std::uint16_t>(static_cast<long long>(t) - 32768);
}

// Writes the elements row by row, each as `width` bytes that
// encode(value, bytes) fills; false for a matrix without elements or a file
// that cannot be opened or fully written.
template <typename T, class Encode>
bool save_raw_rows(const Matrix<T>& m, const char* path, std::size_t width, Encode encode) {
    if (!m.data) return false;
    OutputFile out(path);
    if (!out.isOpen()) return false;
    std::vector<unsigned char> bytes(static_cast<std::size_t>(m.cols > 0 ? m.cols : 0) * width);
    for (int r = 0; r < m.rows; ++r) {
        const T* row = m[r];
        for (int c = 0; c < m.cols; ++c) encode(row[c], &bytes[c * width]);
        out.write(bytes.data(), bytes.size());
    }
    return out.close();
}

}  // namespace

template <typename T>
bool Matrix<T>::savePGM(const char* path, bool normalise) const {
    if (!data) return false;
    OutputFile out(path);
    if (!out.isOpen()) return false;
    std::fprintf(out.get(), "P2\n# %s\n%d %d\n%d\n", path, cols, rows, kPgmMaximum);
    double offset = -16000.0;
    double scale = 1.0;
    if (normalise) {
        const T smallest = minValue();
        offset = static_cast<double>(smallest);
        scale = value_range(maxValue(), smallest) * 3.125e-05;
    }
    const int n = getSize();
    for (int i = 0; i < n; ++i)
        std::fprintf(out.get(), " %d ", pgm_sample(static_cast<double>(data[i]), offset, scale));
    return out.close();
}

template <typename T>
bool Matrix<T>::saveText(const char* path) const {
    if (!data) return false;
    OutputFile out(path);
    if (!out.isOpen()) return false;
    for (int r = 0; r < rows; ++r) {
        const T* row = (*this)[r];
        for (int c = 0; c < cols; ++c) std::fprintf(out.get(), "%g ", static_cast<double>(row[c]));
        std::fputc('\n', out.get());
    }
    return out.close();
}

template <typename T>
bool Matrix<T>::saveFloat32(const char* path) const {
    return save_raw_rows(*this, path, 4, [](T value, unsigned char* bytes) {
        const float f = static_cast<float>(value);
        std::uint32_t bits;
        std::memcpy(&bits, &f, sizeof(bits));
        for (int b = 0; b < 4; ++b) bytes[b] = static_cast<unsigned char>(bits >> (8 * b));
    });
}

template <typename T>
bool Matrix<T>::saveInt16(const char* path) const {
    return save_raw_rows(*this, path, 2, [](T value, unsigned char* bytes) {
        const std::uint16_t w = int16_word(static_cast<double>(value));
        bytes[0] = static_cast<unsigned char>(w >> 8);
        bytes[1] = static_cast<unsigned char>(w & 0xFF);
    });
}

#define INSTANTIATE_DUMP_MEMBERS(T)                                \
    template bool Matrix<T>::savePGM(const char*, bool) const;     \
    template bool Matrix<T>::saveText(const char*) const;          \
    template bool Matrix<T>::saveFloat32(const char*) const;       \
    template bool Matrix<T>::saveInt16(const char*) const;

INSTANTIATE_DUMP_MEMBERS(double)
INSTANTIATE_DUMP_MEMBERS(float)
INSTANTIATE_DUMP_MEMBERS(unsigned char)
INSTANTIATE_DUMP_MEMBERS(int)
INSTANTIATE_DUMP_MEMBERS(short)
INSTANTIATE_DUMP_MEMBERS(unsigned short)
