#pragma once

#include <cstdint>
#include <vector>

#include "Matrix.h"
#include "RegFrame.h"

// What the vertex matchers read of the registration step's settings.
struct MatchSettings {
    int32_t dataX = 0;  // frame width, pixels
    int32_t dataY = 0;  // frame height, pixels
    int32_t video = 1;  // not 0: match through the transform; 0: by descriptors
    int32_t bucket = 1; // 1: displacement-coherence filter; else edge filter
};

// Pairs the vertices of two frames. A match vector has one entry per vertex
// of the first frame named: the partner's index in the other frame, or -1.
// Transforms are 3 x 3 float matrices acting on (x, y, 1), third row unread.
// Arithmetic in single precision. The object holds the scratch cell grid and
// key buckets of the matchers (empty between calls), so one object serves one
// thread, one call at a time.
class VertexMatcher {
public:
    explicit VertexMatcher(const MatchSettings& settings = MatchSettings());
    void configure(const MatchSettings& settings);
    const MatchSettings& settings() const { return config; }

    // Mutual matches of a against b; T maps positions of a into b (read only
    // when video is not 0, then it must be 3 x 3, else a text is thrown and
    // out is left as it was). Returns the number of matched vertices of a.
    int matchFrames(const RegFrame& a, const RegFrame& b, std::vector<int32_t>& out, const Matrix<float>& T);

    // One-way: each vertex of q mapped by M (q into s, at least 2 x 3) looks
    // for the best-scoring vertex of s in the 3 x 3 grid cells around it; a
    // vertex of s keeps the lowest-scoring query (the later on equal scores).
    // Then the filter of `bucket`. out: one entry per vertex of s.
    void matchByTransform(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out, const Matrix<float>& M);

    // One-way by descriptors: each vertex of q scans three buckets of a 1-D
    // descriptor key of s; a vertex of s keeps the last query that chose it.
    // Then the 3-D edge filter. out: one entry per vertex of s.
    void matchByDescriptor(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out);

    static constexpr int kGridSide = 192;
    static constexpr int kKeyBuckets = 128;

private:
    void coherenceFilter(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out) const;
    void edgeFilter(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out, const Matrix<float>& M) const;
    void edgeFilter3D(const RegFrame& s, const RegFrame& q, std::vector<int32_t>& out) const;
    // Cell scale of the grid: 192 / (dataX + 2.001).
    float cellScale() const;
    void releaseCells();

    MatchSettings config;
    // kGridSide columns, gridRows rows (more than kGridSide for portrait
    // frames, at the same scale), row-major; usedCells lists the non-empty.
    int gridRows = kGridSide;
    std::vector<std::vector<int32_t>> cellGrid;
    std::vector<int32_t> usedCells;
    std::vector<int32_t> keyBuckets[kKeyBuckets];
};
