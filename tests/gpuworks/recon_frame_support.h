#pragma once

// The common frame of a run (bigPointTable, bigCamTable, the result points
// and camera matrices) before and after a frame change, and what a change
// must keep: every camera matrix times every point, P X.

#include <algorithm>
#include <cmath>
#include <vector>

#include "Matrix.h"
#include "pointCloudResult.h"
#include "reconData.h"
#include "vectors.h"

namespace recon_test {

struct CommonFrame {
    std::vector<Point3d> points;
    std::vector<Point3d> cameras;
    std::vector<Point3d> results;
    std::vector<std::vector<Matrix<double>>> matrices;

    static CommonFrame of(const reconData& state, const pointCloudResult& result) {
        return CommonFrame{state.bigPointTable, state.bigCamTable, result.bigBpData,
                           result.matrices};
    }
};

// P (X, 1) as four doubles.
inline void homogeneousProduct(const Matrix<double>& P, const Point3d& X, double out[4]) {
    for (int r = 0; r < 4; ++r)
        out[r] = P.at(r, 0) * X.x + P.at(r, 1) * X.y + P.at(r, 2) * X.z + P.at(r, 3);
}

// The largest change of P X between two frames of the same tables, over
// every camera matrix and every point of the point table and the result
// points, relative to |P X| (placeholders included).
inline double largestProductChange(const CommonFrame& before, const CommonFrame& after) {
    double worst = 0.0;
    for (size_t g = 0; g < before.matrices.size(); ++g)
        for (size_t k = 0; k < before.matrices[g].size(); ++k) {
            const Matrix<double>& P0 = before.matrices[g][k];
            const Matrix<double>& P1 = after.matrices[g][k];
            for (int list = 0; list < 2; ++list) {
                const std::vector<Point3d>& a = list == 0 ? before.points : before.results;
                const std::vector<Point3d>& b = list == 0 ? after.points : after.results;
                for (size_t i = 0; i < a.size(); ++i) {
                    double u[4], v[4];
                    homogeneousProduct(P0, a[i], u);
                    homogeneousProduct(P1, b[i], v);
                    double d = 0.0, n = 0.0;
                    for (int r = 0; r < 4; ++r) {
                        d += (u[r] - v[r]) * (u[r] - v[r]);
                        n += u[r] * u[r];
                    }
                    worst = std::max(worst, std::sqrt(d / n));
                }
            }
        }
    return worst;
}

// The stored slices in stored-list order.
inline std::vector<const sliceData*> storedSlices(const reconData& state) {
    std::vector<const sliceData*> rset;
    for (const auto& stored : state.sets)
        if (stored != nullptr) rset.push_back(stored.get());
    return rset;
}

// The largest change, relative to |P X|, between the camera matrices of each
// stored slice s times the common points it wrote (writer s) and the slice's
// own poses times its own points of those tracks. compared receives the
// number of products.
inline double largestOwnFrameChange(const reconData& state, const pointCloudResult& result,
                                    size_t* compared = nullptr) {
    const std::vector<const sliceData*> rset = storedSlices(state);
    double worst = 0.0;
    size_t n = 0;
    for (size_t s = 0; s < rset.size() && s < result.matrices.size(); ++s) {
        const sliceData& slice = *rset[s];
        for (size_t j = 0; j < slice.GlobRes.size(); ++j) {
            const int t = slice.hashindices[j];
            if (state.bigPointTableIsNCort[t] == 0 || state.pointSlice[t] != static_cast<int>(s))
                continue;
            for (size_t k = 0; k < slice.cid.size(); ++k) {
                double u[4], v[4];
                homogeneousProduct(slice.cid[k].pose, slice.GlobRes[j], u);
                homogeneousProduct(result.matrices[s][k], state.bigPointTable[t], v);
                double d = 0.0, q = 0.0;
                for (int r = 0; r < 4; ++r) {
                    d += (u[r] - v[r]) * (u[r] - v[r]);
                    q += u[r] * u[r];
                }
                worst = std::max(worst, std::sqrt(d / q));
                ++n;
            }
        }
    }
    if (compared != nullptr) *compared = n;
    return worst;
}

inline bool sameTables(const CommonFrame& a, const CommonFrame& b) {
    auto same = [](const std::vector<Point3d>& p, const std::vector<Point3d>& q) {
        if (p.size() != q.size()) return false;
        for (size_t i = 0; i < p.size(); ++i)
            if (p[i].x != q[i].x || p[i].y != q[i].y || p[i].z != q[i].z) return false;
        return true;
    };
    if (!same(a.points, b.points) || !same(a.cameras, b.cameras) || !same(a.results, b.results))
        return false;
    if (a.matrices.size() != b.matrices.size()) return false;
    for (size_t g = 0; g < a.matrices.size(); ++g) {
        if (a.matrices[g].size() != b.matrices[g].size()) return false;
        for (size_t k = 0; k < a.matrices[g].size(); ++k)
            for (int i = 0; i < 16; ++i)
                if (a.matrices[g][k].data[i] != b.matrices[g][k].data[i]) return false;
    }
    return true;
}

}  // namespace recon_test
