#pragma once

#include <climits>
#include <cstddef>

#include "matrix_block.h"

// Dense row-major matrix, also used as a single-channel image.
//
// Element (r, c) is data[r * cols + c]; cols is the row stride. Index
// arithmetic is signed 32-bit, so rows * cols * sizeof(T) stays below 2^31.
// The matrix owns its block alone: copies are deep, nothing is shared.
//
// Block layout: one new[] allocation of rows * cols * sizeof(T) + 40 bytes;
// data is the allocation start plus 40 rounded down to a multiple of 32, and
// the allocation start is kept in the pointer-sized slot right before data.
//
// States: without a block (data null) or with a block of rows * cols elements
// (zero elements is a valid block). rows and cols are 0 without a block,
// except after release() and after a refused or failed allocation, which
// leave the requested sizes in place.
//
// Soft failures return false (no block, failed allocation); compound
// operators do nothing when an operand has no block or the element counts
// differ. Element access is unchecked. No locking: one thread at a time.
//
// Instantiated for double, float, unsigned char, int, short and unsigned
// short. The integer instances compute in the element type (wrapping), except
// the 3 x 3 and box means, which sum in a wider integer type.
template <typename T>
class Matrix {
public:
    T* data = nullptr;
    int cols = 0;
    int rows = 0;

    Matrix() = default;
    // Zero-filled rows x cols; without a block when the allocation fails.
    Matrix(int rows, int cols);
    // rows x cols elements copied from src in row-major order; a null src
    // leaves the elements zero.
    Matrix(int rows, int cols, const T* src);
    Matrix(const Matrix& src);
    // Takes over the block of a matrix that is about to go (a returned
    // result); src is left without a block. There is no move assignment:
    // assignment always copies into the target's own block.
    Matrix(Matrix&& src) noexcept : data(src.data), cols(src.cols), rows(src.rows) {
        src.data = nullptr;
        src.cols = 0;
        src.rows = 0;
    }
    ~Matrix() { freeBlock(); }
    // A rows x cols matrix whose elements are left unset, for a result that
    // is written whole; without a block (sizes stored) when the allocation
    // fails or is refused as in resize.
    static Matrix uninitialised(int rows, int cols) {
        Matrix m;
        m.allocate(rows, cols, false);
        return m;
    }

    // A source without a block, or the matrix itself, leaves the target as it
    // was; otherwise the target takes the source's shape (reusing its block
    // when the shape already matches) and its elements.
    Matrix& operator=(const Matrix& src);
    // Sets every element; a matrix without a block stays unchanged.
    Matrix& operator=(T value);

    // rows x cols with every element zero; the block is kept when the shape is
    // unchanged. Negative sizes or a byte size of 2^31 or more are refused like
    // a failed allocation: false, no block, the requested sizes stored.
    bool resize(int rows, int cols);
    // As resize, but an unchanged shape keeps block and contents.
    bool resizeKeep(int rows, int cols);
    // Frees the block; rows and cols keep their values.
    void release();
    bool isValid() const { return data != nullptr; }

    int getCols() const { return cols; }
    int getRows() const { return rows; }
    // Element and byte counts; formed in 64 bits so that the sizes a refused
    // resize leaves behind cannot overflow (the result is then truncated).
    int getSize() const { return static_cast<int>(static_cast<long long>(rows) * cols); }
    int getCount() const { return getSize(); }
    int getBytes() const {
        return static_cast<int>(static_cast<long long>(rows) * cols * static_cast<int>(sizeof(T)));
    }
    int getByteSize() const { return getBytes(); }
    T* getData() { return data; }
    const T* getData() const { return data; }

    T& at(int r, int c) { return data[r * cols + c]; }
    const T& at(int r, int c) const { return data[r * cols + c]; }
    // Column first: element (row y, column x).
    T& operator()(int x, int y) { return data[y * cols + x]; }
    const T& operator()(int x, int y) const { return data[y * cols + x]; }
    T* operator[](int r) { return data + r * cols; }
    const T* operator[](int r) const { return data + r * cols; }
    // Periodic in both directions for r >= -4 * rows and c >= -4 * cols.
    T& atWrap(int r, int c) { return at((r + 4 * rows) % rows, (c + 4 * cols) % cols); }
    const T& atWrap(int r, int c) const {
        return at((r + 4 * rows) % rows, (c + 4 * cols) % cols);
    }
    // Periodic in the row only, for r >= -rows.
    T& atWrapRow(int r, int c) { return at((r + rows) % rows, c); }
    const T& atWrapRow(int r, int c) const { return at((r + rows) % rows, c); }

    // Reductions over the flat block, in T; 0 without a block or elements.
    T maxValue() const;
    T minValue() const;
    T sum() const;

    // Element by element in storage order; only the element counts must agree.
    Matrix& operator+=(const Matrix& m);
    Matrix& operator-=(const Matrix& m);
    Matrix& operator*=(const Matrix& m);
    Matrix& operator+=(T value);
    Matrix& operator-=(T value);
    Matrix& operator*=(T value);
    // Floating point: multiplies by the reciprocal formed once in T. Integers:
    // division truncating toward zero; a zero divisor (and the smallest int
    // divided by -1) throws instead of trapping.
    Matrix& operator/=(T value);

    // Replaces the matrix by its transpose (8 x 8 tiles, one new block).
    // False without a block or when the allocation fails (matrix unchanged).
    bool transpose();

    // Rearrangements; false without a block (or when a row buffer or the
    // transpose cannot be allocated).
    bool flipHorizontal();
    bool flipVertical();
    // Quarter turn clockwise: new (r, c) = old (rows - 1 - c, r).
    bool rotate90cw();
    // Quarter turn counter-clockwise: new (r, c) = old (c, cols - 1 - r).
    bool rotate90ccw();
    bool rotate180();
    // Exchanges element c and c + cols / 2 in every row; an odd last column stays.
    bool swapHalvesHorizontal();
    // Exchanges row r and r + rows / 2; an odd last row stays.
    bool swapHalvesVertical();
    // Cyclic shift: element c takes the old element (c + k) mod cols.
    bool rotateRows(int k);

    // Target becomes src.rows x (src.cols + src.rows) with source row r copied
    // to row r from column r on; every other element is zero.
    void shearRows(const Matrix& src);
    // Inverse of shearRows: src.rows x (src.cols - src.rows), element (r, c)
    // from src (r, r + c). Throws when src has more rows than columns.
    void unshearRows(const Matrix& src);

    // Sets the elements outside a disc of the given radius, centred on the
    // matrix (row rows / 2, column cols / 2), to value.
    bool maskOutsideCircle(double radius, T value);
    // Interior elements become the 3 x 3 mean, the border becomes zero; a
    // matrix below 3 x 3 becomes all zero. float scales the sum by the float
    // 1/9; double averages the values truncated toward zero; int truncates
    // the mean; the 8- and 16-bit types round it ((sum + 4) / 9). Integer sums
    // are held in int (64 bits for int), so they do not wrap. Does nothing
    // without a block.
    void box3();
    // Interior elements become the 3 x 3 mean without the smallest and the
    // largest value (per type as box3, rounding term 3 over 7); the border
    // keeps its values. Does nothing without a block.
    void trimmedMean3();
    // Running mean of width 2r + 1 along each row (column) of src into this
    // matrix: element i of a row is the mean of src i - r .. i + r for
    // r <= i < cols - r; the first r and last r elements are copied. The
    // weight 1 / (2r + 1) is a float; integer windows are summed in 64 bits
    // and the results truncated toward zero. src may be this matrix. Throws when src has no block, r < 0 or
    // the window is wider than the filtered direction.
    void boxFilterRows(const Matrix& src, int r);
    void boxFilterColumns(const Matrix& src, int r);

    // Dumps; false without a block or when the file cannot be written.
    // ASCII PGM, maximum 32000: normalised maps min..max onto 0..32000 (a
    // constant image writes zeros), else x + 16000; values clamped to 0..32000.
    bool savePGM(const char* path, bool normalise) const;
    // One line per row, each element as a double in %g form followed by " ".
    bool saveText(const char* path) const;
    // Each element as a 32-bit float, little-endian, storage order.
    bool saveFloat32(const char* path) const;
    // Each element rounded half up to 16 bits (wrapping), high byte first.
    bool saveInt16(const char* path) const;

private:
    // A new block for rows x cols; zero-filled unless it is about to be
    // overwritten whole.
    bool allocate(int newRows, int newCols, bool zeroed = true) {
        rows = newRows;
        cols = newCols;
        if (newRows < 0 || newCols < 0) return false;
        const long long bytes =
            static_cast<long long>(newRows) * newCols * static_cast<long long>(sizeof(T));
        if (bytes > INT_MAX) return false;
        const auto size = static_cast<std::size_t>(bytes);
        data = static_cast<T*>(zeroed ? matrix_block_alloc(size)
                                      : matrix_block_alloc_uninitialised(size));
        return data != nullptr;
    }
    void freeBlock() {
        matrix_block_free(data);
        data = nullptr;
    }
};
