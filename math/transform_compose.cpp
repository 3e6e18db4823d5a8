/*
 * Creates identity matrices, appends translations, scalings and rotations to a matrix, and prints
 * matrices. The double and float overloads forward to shared templates, which list the entries
 * that differ from the identity; compose_with builds the transform and compose multiplies it on.
 * The new transform stands on the right, so with column vectors it acts before those already in m.
 */
#include "transform_compose.h"

#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iostream>

#include "matrix_algebra.h"

namespace {

template <typename T>
Matrix<T> identity_of(int n) {
    if (n < 0) throw "identityMatrix: negative size";
    // Size 0 returns early, so a missing block below can only mean a failed allocation.
    if (n == 0) return Matrix<T>();
    Matrix<T> m(n, n);
    if (!m.data) throw "identityMatrix: out of memory";
    for (int i = 0; i < n; ++i) m.at(i, i) = 1;
    return m;
}

// m = m * t; m is left as it was when the product throws.
template <typename T>
void compose(Matrix<T>& m, const Matrix<T>& t) {
    const Matrix<T> product = multiply(m, t);
    m = product;
}

// One entry of a transform that differs from the identity.
template <typename T>
struct Entry {
    int row;
    int col;
    T value;
};

// m = m * t, with t the n x n identity but for the given entries.
template <typename T>
void compose_with(Matrix<T>& m, int n, std::initializer_list<Entry<T>> entries) {
    // Order matters: starting from the identity, translate2D by (2, 3) and then scale2D by (2, 2)
    // sends the point (1, 1) first to (2, 2) and then to (4, 5).
    Matrix<T> t = identity_of<T>(n);
    for (const Entry<T>& e : entries) t.at(e.row, e.col) = e.value;
    compose(m, t);
}

template <typename T>
void translate2D_impl(Matrix<T>& m, T tx, T ty) {
    // Offsets sit in the last column, so they act on column vectors whose last component is 1.
    compose_with(m, 3, {{0, 2, tx}, {1, 2, ty}});
}

template <typename T>
void translate3D_impl(Matrix<T>& m, T tx, T ty, T tz) {
    compose_with(m, 4, {{0, 3, tx}, {1, 3, ty}, {2, 3, tz}});
}

template <typename T>
void scale2D_impl(Matrix<T>& m, T sx, T sy) {
    compose_with(m, 3, {{0, 0, sx}, {1, 1, sy}});
}

template <typename T>
void scale3D_impl(Matrix<T>& m, T sx, T sy, T sz) {
    compose_with(m, 4, {{0, 0, sx}, {1, 1, sy}, {2, 2, sz}});
}

// Cosine and sine in double, rounded to T.
template <typename T>
void cos_sin(T a, T& c, T& s) {
    c = static_cast<T>(std::cos(static_cast<double>(a)));
    s = static_cast<T>(std::sin(static_cast<double>(a)));
}

// The angle is in radians. A quarter turn gives c = 0 and s = 1 up to rounding, which takes (1, 0)
// to (0, 1).
template <typename T>
void rotate2D_impl(Matrix<T>& m, T a) {
    T c, s;
    cos_sin(a, c, s);
    compose_with(m, 3, {{0, 0, c}, {0, 1, -s}, {1, 0, s}, {1, 1, c}});
}

// Axis-angle rotation. Products of two T values are formed in T, each entry
// is evaluated in double (t = 1 - c stays double) and rounded to T.
template <typename T>
void rotate3D_impl(Matrix<T>& m, T a, T x, T y, T z) {
    const T length = static_cast<T>(std::sqrt(static_cast<double>(x * x + y * y + z * z)));
    // The axis may have any length except zero, because it is divided by that length: (0, 0, 2)
    // gives inv = 0.5 and the unit axis (0, 0, 1).
    const T inv = T(1) / length;
    const T ux = x * inv;
    const T uy = y * inv;
    const T uz = z * inv;
    T c, s;
    cos_sin(a, c, s);
    const double t = 1.0 - static_cast<double>(c);
    // Computes p * q * (1 - c) + extra, where extra is the cosine on the diagonal and a signed
    // sine term elsewhere. For the axis (0, 0, 1) this gives c, -s, s, c in the upper left and (1
    // - c) + c = 1 at (2, 2), matching rotate2D.
    auto entry = [t](T p, T q, double extra) {
        return static_cast<T>(static_cast<double>(T(p * q)) * t + extra);
    };
    const double dc = c;
    const double sx = T(ux * s);
    const double sy = T(uy * s);
    const double sz = T(uz * s);
    // Mirrored entries differ only in the sign of their sine term, so negating the angle yields
    // the transpose, which is the inverse rotation.
    compose_with(m, 4,
                 {{0, 0, entry(ux, ux, dc)},
                  {0, 1, entry(ux, uy, -sz)},
                  {0, 2, entry(ux, uz, sy)},
                  {1, 0, entry(ux, uy, sz)},
                  {1, 1, entry(uy, uy, dc)},
                  {1, 2, entry(uy, uz, -sx)},
                  {2, 0, entry(ux, uz, -sy)},
                  {2, 1, entry(uy, uz, sx)},
                  {2, 2, entry(uz, uz, dc)}});
}

template <typename T>
void print_matrix(const char* caption, const Matrix<T>& m) {
    std::cout << (caption ? caption : "") << "\n";
    char field[64];
    for (int r = 0; r < m.rows; ++r) {
        // Testing m.data here makes a matrix without block print one blank line per row instead of
        // reading elements.
        for (int c = 0; c < m.cols && m.data; ++c) {
            // Double matrices are narrowed as well, so both overloads print values at float
            // precision.
            float v = static_cast<float>(m.at(r, c));
            // Hides rounding residue such as 1e-17, and turns a negative zero into a plain 0.
            if (std::fabs(static_cast<double>(v)) < 1e-12) v = 0.0f;
            // Pads each value to at least 15 characters with up to six significant digits, so
            // columns line up without separators.
            std::snprintf(field, sizeof field, "%15g", static_cast<double>(v));
            std::cout << field;
        }
        std::cout << "\n";
    }
    std::cout << "\n";
}

}  // namespace

Matrix<double> identityMatrix(int n) {
    return identity_of<double>(n);
}

// Overloads cannot differ in return type alone, so the float version needs a name of its own.
Matrix<float> identityMatrixF(int n) {
    return identity_of<float>(n);
}

void translate2D(Matrix<double>& m, double tx, double ty) {
    translate2D_impl(m, tx, ty);
}
void translate2D(Matrix<float>& m, float tx, float ty) {
    translate2D_impl(m, tx, ty);
}
void translate3D(Matrix<double>& m, double tx, double ty, double tz) {
    translate3D_impl(m, tx, ty, tz);
}
void translate3D(Matrix<float>& m, float tx, float ty, float tz) {
    translate3D_impl(m, tx, ty, tz);
}
void scale2D(Matrix<double>& m, double sx, double sy) {
    scale2D_impl(m, sx, sy);
}
void scale2D(Matrix<float>& m, float sx, float sy) {
    scale2D_impl(m, sx, sy);
}
void scale3D(Matrix<double>& m, double sx, double sy, double sz) {
    scale3D_impl(m, sx, sy, sz);
}
void scale3D(Matrix<float>& m, float sx, float sy, float sz) {
    scale3D_impl(m, sx, sy, sz);
}
void rotate2D(Matrix<double>& m, double a) {
    rotate2D_impl(m, a);
}
void rotate2D(Matrix<float>& m, float a) {
    rotate2D_impl(m, a);
}
// a is in radians and (x, y, z) is the axis, which is normalised internally.
void rotate3D(Matrix<double>& m, double a, double x, double y, double z) {
    rotate3D_impl(m, a, x, y, z);
}
void rotate3D(Matrix<float>& m, float a, float x, float y, float z) {
    rotate3D_impl(m, a, x, y, z);
}

void printMatrix(const char* caption, const Matrix<double>& m) {
    print_matrix(caption, m);
}
void printMatrix(const char* caption, const Matrix<float>& m) {
    print_matrix(caption, m);
}
