#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "growable_records.h"

// Maximally stable extremal regions of an 8-bit grey image (linear-time
// flood of Nistér and Stewénius). One call returns the dark regions: each is
// a connected set of pixels whose grey value is at most the region's level.
// Bright regions come from a second call on the inverted image.
//
// A region's variation is (area delta levels higher - area) / area. It is
// stable when its variation is not above its parent's, is strictly below
// some child's (or it has none), is at most maxVariation and its area lies
// within the limits. Of nested stable regions whose areas differ by less
// than minDiversity, only the one with the smaller variation (the outer one
// on a tie) is kept. Moments are exact for sides up to 46341 pixels.
//
// The detector keeps a pool of tree records across calls; it only grows
// (doubling whenever a call takes its last record). One call at a time: a
// detector is not shared between threads.
class MSER {
public:
    // One stable region as the detector returns it; its tree links are
    // cleared (-1).
    struct Region {
        int level_;                            // grey level
        int pixel_;                            // y * width + x of the pixel that created the region
        int area_ = 0;                         // pixel count
        double moments_[5] = {0, 0, 0, 0, 0};  // sums of x, y, x*x, x*y, y*y
        double variation_;                     // relative area growth within delta levels
        bool stable_ = false;
        int parent_ = -1;
        int child_ = -1;
        int next_ = -1;

        explicit Region(int level = 256, int pixel = 0);
    };

    // Area limits are fractions of width * height. Throws "MSER: requires "
    // and the first condition that fails: delta > 0, minArea >= 0.0, maxArea <= 1.0,
    // minArea < maxArea, maxVariation > 0.0, minDiversity >= 0.0,
    // minDiversity < 1.0.
    MSER(int delta, double minArea, double maxArea, double maxVariation, double minDiversity,
         bool eight);

    // bits: width * height bytes, rows back to back. Empties regions, then
    // appends the stable regions in pre-order of the tree (each region before
    // the regions nested in it, the most recently merged child first).
    // Throws a text, with regions empty, when bits is null, width or height is
    // below 1, or the image holds 2^27 pixels or more.
    void operator()(const uint8_t* bits, int width, int height, std::vector<Region>& regions);

    std::size_t poolSize() const { return pool_.size(); }

private:
    template <int Edges>
    int flood(const uint8_t* bits, int width, int height);
    int newRegion(int level, int pixel);
    void growPool();
    void merge(int parent, int child);
    void raiseLevel(int level, int pixel, std::vector<int>& regionStack);
    void extract(int root, int minAreaPixels, int maxAreaPixels, std::vector<Region>& regions);
    void markStable(int minAreaPixels, int maxAreaPixels);
    bool noStablerDescendant(int region, double variation, int areaLimit) const;
    void collect(int region, std::vector<Region>& regions);

    int delta_;
    double minArea_;
    double maxArea_;
    double maxVariation_;
    double minDiversity_;
    bool eight_;

    // The pool: one record per tree node, its links, level and area in pool_
    // and beside it, at the same index, its creating pixel and its moments,
    // so that the marking and the output walk read the first alone. Links
    // are indices into the pool, -1 for none. Record 0 is the sentinel.
    struct TreeNode {
        int level;  // grey level; 256 for the sentinel
        int area;   // pixel count
        int parent;
        int child;  // most recently merged child
        int next;   // next sibling
    };
    using Moments = std::array<double, 5>;  // sums of x, y, x*x, x*y, y*y
    GrowableRecords<TreeNode> pool_;
    GrowableRecords<int> poolPixels_;  // image index of the pixel that created the node
    GrowableRecords<Moments> poolMoments_;
    std::size_t poolIndex_ = 0;

    // Scratch of one call, kept so that the next call writes into memory it
    // has touched already: the framed image and its flags, the boundary
    // stacks, and per record its variation, its stable flag, the marking's
    // candidate flag and whether it or a descendant is stable.
    std::vector<uint8_t> framedGrey_;
    std::vector<uint32_t> accessible_;
    std::vector<uint32_t> boundaryEntries_;
    std::vector<double> variations_;
    std::vector<char> stable_;
    std::vector<char> candidates_;
    std::vector<char> stableBelow_;
};
