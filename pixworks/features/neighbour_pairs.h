#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// Index pair (first, second) into a point list, first < second.
using IndexPair = std::pair<int32_t, int32_t>;

// Pairs of neighbouring points on a grid of about 2n/3 square cells of side
// s = sqrt(W * H / (2n/3)) over a W x H image. Each point pairs with the
// points of its own and the eight surrounding cells that lie closer than s;
// a point with fewer than three such pairs also pairs, at any distance, with
// every point of the ring of cells two and three cells away. Only points
// whose column and row both lie in the grid are stored in it (points outside
// still search around their own cell). pairs is replaced by the pairs,
// sorted by (first, second) without repeats; none for n = 0, W <= 0 or H <= 0.
// xy holds x0, y0, x1, y1, ... in pixels.
void findNeighbourPairs(const std::vector<float>& xy, int width, int height,
                        std::vector<IndexPair>& pairs);

// The same search keeping its buffers between calls, and giving the pairs
// also as each point's list of neighbours.
class NeighbourSearch {
public:
    // The neighbours of point i are indices[start[i]] .. indices[start[i + 1]]
    // (exclusive), ascending: j is among them exactly when the pairs hold
    // (min(i, j), max(i, j)).
    struct Lists {
        std::vector<int32_t> start;
        std::vector<int32_t> indices;
    };

    // As findNeighbourPairs.
    void pairs(const std::vector<float>& xy, int width, int height, std::vector<IndexPair>& out);
    // Each point's neighbours; start has n + 1 entries (none for n = 0).
    // Given names (ascending, one per point), indices hold names[j] in
    // place of j.
    void lists(const std::vector<float>& xy, int width, int height, Lists& out,
               const int32_t* names = nullptr);

private:
    Lists pairLists;  // of pairs()
    std::vector<int> column, row, near, fill, start, cellIndices, order;
    std::vector<long long> cell;
    std::vector<char> searches, few;
    std::vector<float> xs, ys;
    // Each point's close points from closeBegin, near of them; the stream
    // of lists named, per point up to streamEnds; the neighbours held per
    // point from heldBegin, and by value: from heldStart, the points in
    // heldBy hold it.
    std::vector<int> closeOnes, closeBegin, stream, streamEnds, heldOnes, heldBegin, heldStart, heldBy;
};

// The same for any point record whose members x and y are floats.
template <class Point>
void findNeighbourPairs(const std::vector<Point>& points, int width, int height,
                        std::vector<IndexPair>& pairs) {
    std::vector<float> xy;
    xy.reserve(points.size() * 2);
    for (const Point& p : points) {
        xy.push_back(p.x);
        xy.push_back(p.y);
    }
    findNeighbourPairs(xy, width, height, pairs);
}
