#include "affine_fit.h"

#include <cmath>
#include <type_traits>

#include "matrix_algebra.h"

namespace {

// Homogeneous form of a point, of length K: (x, y, 1) or (x, y, z, 1).
template <int K, typename T, typename Point>
void homogeneous(const Point& p, T (&h)[K]) {
    h[0] = static_cast<T>(p.x);
    h[1] = static_cast<T>(p.y);
    if constexpr (K == 4) h[2] = static_cast<T>(p.z);
    h[K - 1] = T(1);
}

template <int K, typename T, typename Point>
void fit(const std::vector<Point>& a, const std::vector<Point>& b, Matrix<T>& out) {
    if (a.size() != b.size()) throw "a.size()!=b.size()";
    Matrix<T> A(K, K);
    Matrix<T> B(K, K);
    if (!A.isValid() || !B.isValid()) throw "estimateAffine: out of memory";
    for (size_t i = 0; i < a.size(); ++i) {
        T p[K], q[K];
        homogeneous<K>(a[i], p);
        homogeneous<K>(b[i], q);
        for (int r = 0; r < K; ++r)
            for (int c = 0; c < K; ++c) {
                A.at(r, c) += p[r] * p[c];
                B.at(r, c) += q[r] * p[c];
            }
    }
    constexpr bool gated = K == 3 && std::is_same_v<T, float>;
    if (gated && !(std::fabs(static_cast<double>(determinant(A))) > 0.001)) {
        out.resize(K, K);
        for (int i = 0; i < K; ++i) out.at(i, i) = T(1);
        return;
    }
    out = multiply(B, inverse(A));
}

}  // namespace

void estimateAffine(const std::vector<Point2d>& a, const std::vector<Point2d>& b,
                    Matrix<double>& out) {
    fit<3>(a, b, out);
}
void estimateAffine(const std::vector<Point2f>& a, const std::vector<Point2f>& b,
                    Matrix<float>& out) {
    fit<3>(a, b, out);
}
void estimateAffine(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                    Matrix<double>& out) {
    fit<3>(a, b, out);
}
void estimateAffine(const std::vector<Point3f>& a, const std::vector<Point3f>& b,
                    Matrix<float>& out) {
    fit<3>(a, b, out);
}
void estimateAffine3D(const std::vector<Point3d>& a, const std::vector<Point3d>& b,
                      Matrix<double>& out) {
    fit<4>(a, b, out);
}
void estimateAffine3D(const std::vector<Point3f>& a, const std::vector<Point3f>& b,
                      Matrix<float>& out) {
    fit<4>(a, b, out);
}
