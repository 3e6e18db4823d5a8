#include "mser.h"

#include <algorithm>
#include <array>
#include <limits>

MSER::Region::Region(int level, int pixel)
    : level_(level), pixel_(pixel), variation_(std::numeric_limits<double>::infinity()) {}

MSER::MSER(int delta, double minArea, double maxArea, double maxVariation, double minDiversity,
           bool eight)
    : delta_(delta),
      minArea_(minArea),
      maxArea_(maxArea),
      maxVariation_(maxVariation),
      minDiversity_(minDiversity),
      eight_(eight),
      pool_(256),
      poolPixels_(256),
      poolMoments_(256) {
    if (!(delta > 0)) throw "MSER: requires delta > 0";
    if (!(minArea >= 0.0)) throw "MSER: requires minArea >= 0.0";
    if (!(maxArea <= 1.0)) throw "MSER: requires maxArea <= 1.0";
    if (!(minArea < maxArea)) throw "MSER: requires minArea < maxArea";
    if (!(maxVariation > 0.0)) throw "MSER: requires maxVariation > 0.0";
    if (!(minDiversity >= 0.0)) throw "MSER: requires minDiversity >= 0.0";
    if (!(minDiversity < 1.0)) throw "MSER: requires minDiversity < 1.0";
}

namespace {

// The image inside a one-pixel frame, flooded in frame coordinates: the
// frame's pixels start marked, so no neighbour needs a bounds test.
// Accessible flags are packed bits; set when the flood first looks at a pixel.
// The grey values and flags live in the caller's arrays, which keep their
// memory from one image to the next.
class FramedImage {
public:
    FramedImage(const uint8_t* bits, int width, int height, std::vector<uint8_t>& grey,
                std::vector<uint32_t>& accessible)
        : width_(width),
          stride_(width + 2),
          inverseStride_(1.0 / (width + 2)),
          grey_(grey),
          accessible_(accessible) {
        grey_.assign(static_cast<std::size_t>(width + 2) * (height + 2), 0);
        accessible_.assign((grey_.size() + 31) / 32, 0u);
        for (int y = 0; y < height; ++y)
            std::copy(bits + static_cast<std::size_t>(y) * width,
                      bits + static_cast<std::size_t>(y + 1) * width,
                      grey_.begin() + static_cast<std::size_t>(y + 1) * stride_ + 1);
        for (int x = 0; x < stride_; ++x) {
            mark(x);
            mark((height + 1) * stride_ + x);
        }
        for (int y = 1; y <= height; ++y) {
            mark(y * stride_);
            mark(y * stride_ + width + 1);
        }
    }

    int stride() const { return stride_; }
    int grey(int pixel) const { return grey_[pixel]; }
    // Marks the pixel; false when it was marked already.
    bool mark(int pixel) {
        uint32_t& word = accessible_[static_cast<std::size_t>(pixel) >> 5];
        const uint32_t bit = 1u << (pixel & 31);
        if (word & bit) return false;
        word |= bit;
        return true;
    }
    // Column and row in the image of a frame pixel. The double reciprocal
    // divides exactly: frame sizes stay far below 2^51.
    void position(int pixel, int& x, int& y) const {
        const int row = static_cast<int>((pixel + 0.5) * inverseStride_);
        x = pixel - row * stride_ - 1;
        y = row - 1;
    }
    int imageIndex(int pixel) const {
        int x, y;
        position(pixel, x, y);
        return y * width_ + x;
    }

private:
    int width_;
    int stride_;
    double inverseStride_;
    std::vector<uint8_t>& grey_;
    std::vector<uint32_t>& accessible_;
};

// The 256 last-in-first-out boundary stacks, one per grey level, in one
// block. Every entry of stack g is a pixel of grey value g, and no pixel is
// in the boundary twice at a time, so stack g never holds more entries than
// the image has pixels of that value: the block is cut by the histogram.
// The block is the caller's array; every entry is pushed before it is read.
class BoundaryStacks {
public:
    BoundaryStacks(const uint8_t* bits, std::size_t pixels, std::vector<uint32_t>& entries)
        : entries_(entries) {
        std::array<std::size_t, 256> histogram{};
        for (std::size_t i = 0; i < pixels; ++i) ++histogram[bits[i]];
        std::size_t start = 0;
        for (int g = 0; g < 256; ++g) {
            base_[g] = top_[g] = start;
            start += histogram[g];
        }
        entries_.resize(start);
    }
    void push(int level, uint32_t entry) { entries_[top_[level]++] = entry; }
    uint32_t pop(int level) { return entries_[--top_[level]]; }
    bool empty(int level) const { return top_[level] == base_[level]; }

private:
    std::vector<uint32_t>& entries_;
    std::array<std::size_t, 256> base_;
    std::array<std::size_t, 256> top_;
};

// Neighbour offsets in edge order. 4-connected: right, down, left, up.
// 8-connected: right, up-right, up, up-left, left, down-left, down, down-right.
template <int Edges>
std::array<int, Edges> neighbourOffsets(int stride) {
    if constexpr (Edges == 4)
        return {1, stride, -1, -stride};
    else
        return {1, 1 - stride, -stride, -1 - stride, -1, stride - 1, stride, stride + 1};
}

// Area and moments of the pixels added to one region since the last flush,
// held in registers rather than in the pool record.
struct PixelSums {
    int region = -1;
    int area = 0;
    double moments[5] = {0, 0, 0, 0, 0};

    void add(int x, int y) {
        ++area;
        moments[0] += x;
        moments[1] += y;
        moments[2] += static_cast<double>(static_cast<long long>(x) * x);
        moments[3] += static_cast<double>(static_cast<long long>(x) * y);
        moments[4] += static_cast<double>(static_cast<long long>(y) * y);
    }
    template <class Tree, class Moments>
    void flushInto(Tree& tree, Moments& regionMoments) {
        if (region >= 0) {
            tree[region].area += area;
            for (int i = 0; i < 5; ++i) regionMoments[region][i] += moments[i];
        }
        *this = PixelSums();
    }
};

}  // namespace

int MSER::newRegion(int level, int pixel) {
    const int index = static_cast<int>(poolIndex_++);
    pool_[index] = TreeNode{level, 0, -1, -1, -1};
    poolPixels_[index] = pixel;
    poolMoments_[index] = Moments{};
    if (poolIndex_ == pool_.size()) growPool();
    return index;
}

// Links are pool indices, so the records move without touching any link.
// pool_ grows last: its size is the pool's, and an allocation that fails
// leaves no array shorter than it.
void MSER::growPool() {
    const std::size_t size = pool_.size() * 2;
    poolPixels_.resize(size);
    poolMoments_.resize(size);
    pool_.resize(size);
}

void MSER::merge(int parent, int child) {
    TreeNode& s = pool_[parent];
    TreeNode& c = pool_[child];
    s.area += c.area;
    for (int i = 0; i < 5; ++i) poolMoments_[parent][i] += poolMoments_[child][i];
    c.next = s.child;
    s.child = child;
    c.parent = parent;
}

void MSER::raiseLevel(int level, int pixel, std::vector<int>& regionStack) {
    do {
        const int top = regionStack.back();
        regionStack.pop_back();
        if (level < pool_[regionStack.back()].level) {
            const int region = newRegion(level, pixel);
            regionStack.push_back(region);
            merge(region, top);
            return;
        }
        merge(regionStack.back(), top);
    } while (level > pool_[regionStack.back()].level);
}

void MSER::operator()(const uint8_t* bits, int width, int height, std::vector<Region>& regions) {
    regions.clear();
    if (bits == nullptr || width < 1 || height < 1) throw "MSER: no image";
    const long long pixels = static_cast<long long>(width) * height;
    if (pixels >= (1LL << 27)) throw "MSER: the image must hold fewer than 2^27 pixels";

    poolIndex_ = 0;  // also after a call that an exception ended
    const int root = eight_ ? flood<8>(bits, width, height) : flood<4>(bits, width, height);
    const int minAreaPixels = static_cast<int>(minArea_ * width * height);
    const int maxAreaPixels = static_cast<int>(maxArea_ * width * height);
    extract(root, minAreaPixels, maxAreaPixels, regions);
    poolIndex_ = 0;
}

// Boundary entries are frame pixel × 16 + next edge; frames of fewer than
// 2^27 image pixels stay below 2^28 pixels, so the entries fit 32 bits.
template <int Edges>
int MSER::flood(const uint8_t* bits, int width, int height) {
    FramedImage image(bits, width, height, framedGrey_, accessible_);
    const std::array<int, Edges> offsets = neighbourOffsets<Edges>(image.stride());
    BoundaryStacks boundary(bits, static_cast<std::size_t>(width) * height, boundaryEntries_);
    std::vector<int> regionStack;
    regionStack.reserve(258);
    regionStack.push_back(newRegion(256, 0));

    int currentPixel = image.stride() + 1;
    int currentEdge = 0;
    int currentLevel = image.grey(currentPixel);
    int lowestPending = 256;
    image.mark(currentPixel);

    PixelSums sums;
    bool newComponent = true;
    for (;;) {
        if (newComponent) {
            regionStack.push_back(newRegion(currentLevel, image.imageIndex(currentPixel)));
            currentEdge = 0;
        }
        bool descended = false;
        for (; currentEdge < Edges; ++currentEdge) {
            const int neighbour = currentPixel + offsets[currentEdge];
            if (!image.mark(neighbour)) continue;
            const int grey = image.grey(neighbour);
            if (grey >= currentLevel) {
                boundary.push(grey, static_cast<uint32_t>(neighbour) << 4);
                if (grey < lowestPending) lowestPending = grey;
            } else {
                boundary.push(currentLevel, (static_cast<uint32_t>(currentPixel) << 4) |
                                                static_cast<uint32_t>(currentEdge + 1));
                if (currentLevel < lowestPending) lowestPending = currentLevel;
                currentPixel = neighbour;
                currentLevel = grey;
                descended = true;
                break;
            }
        }
        newComponent = descended;
        if (descended) continue;

        if (regionStack.back() != sums.region) {
            sums.flushInto(pool_, poolMoments_);
            sums.region = regionStack.back();
        }
        int x, y;
        image.position(currentPixel, x, y);
        sums.add(x, y);

        if (lowestPending == 256) break;
        // Stack g holds pixels of grey value g only.
        const int grey = lowestPending;
        const uint32_t entry = boundary.pop(grey);
        currentPixel = static_cast<int>(entry >> 4);
        currentEdge = static_cast<int>(entry & 15);
        while (lowestPending < 256 && boundary.empty(lowestPending)) ++lowestPending;

        if (grey != currentLevel) {
            sums.flushInto(pool_, poolMoments_);
            raiseLevel(grey, image.imageIndex(currentPixel), regionStack);
            currentLevel = grey;
        }
    }
    sums.flushInto(pool_, poolMoments_);
    return regionStack.back();
}

void MSER::extract(int root, int minAreaPixels, int maxAreaPixels, std::vector<Region>& regions) {
    markStable(minAreaPixels, maxAreaPixels);
    // stableBelow_[i]: record i or one of its descendants is stable; the
    // filter and the output skip subtrees without.
    stableBelow_.assign(poolIndex_, 0);
    for (int i = 1; i < static_cast<int>(poolIndex_); ++i)
        if (stable_[i])
            for (int a = i; a >= 0 && !stableBelow_[a]; a = pool_[a].parent) stableBelow_[a] = 1;
    collect(root, regions);
}

// The marking depends on the tree alone, not on the visiting order, so it
// runs as linear passes over the records the call took (record 0 is the
// sentinel): variations first, then the candidates, then the stable flags
// from each record and its parent.
void MSER::markStable(int minAreaPixels, int maxAreaPixels) {
    const int end = static_cast<int>(poolIndex_);
    const GrowableRecords<TreeNode>& nodes = pool_;
    std::vector<double>& variation = variations_;
    variation.assign(end, 0.0);
    for (int i = 1; i < end; ++i) {
        const int top = nodes[i].level + delta_;
        int reached = i;
        while (nodes[reached].parent >= 0 && nodes[nodes[reached].parent].level <= top)
            reached = nodes[reached].parent;
        variation[i] = static_cast<double>(nodes[reached].area - nodes[i].area) / nodes[i].area;
    }
    std::vector<char>& candidate = candidates_;
    std::vector<char>& stable = stable_;
    candidate.assign(end, 0);
    stable.assign(end, 0);
    for (int i = 1; i < end; ++i) {
        const TreeNode& n = nodes[i];
        candidate[i] = (n.parent < 0 || variation[i] <= variation[n.parent]) &&
                       minAreaPixels <= n.area && n.area <= maxAreaPixels &&
                       variation[i] <= maxVariation_;
    }
    for (int i = 1; i < end; ++i) {
        const int parent = nodes[i].parent;
        if (candidate[i] && nodes[i].child < 0) stable[i] = 1;
        if (parent >= 0 && candidate[parent] && variation[i] > variation[parent])
            stable[parent] = 1;
    }
}

// True when no descendant larger than the limit (N itself included) is
// stable with a variation below v; subtrees without stable records are true.
bool MSER::noStablerDescendant(int region, double variation, int areaLimit) const {
    const TreeNode& n = pool_[region];
    if (n.area <= areaLimit || !stableBelow_[region]) return true;
    if (stable_[region] && variations_[region] < variation) return false;
    for (int child = n.child; child >= 0; child = pool_[child].next)
        if (!noStablerDescendant(child, variation, areaLimit)) return false;
    return true;
}

// Pre-order: the diversity filter of a region runs after its ancestors'
// and before its descendants'.
void MSER::collect(int region, std::vector<Region>& regions) {
    const TreeNode& r = pool_[region];
    const double variation = variations_[region];
    if (stable_[region]) {
        const int minParentArea = static_cast<int>(r.area / (1.0 - minDiversity_) + 0.5);
        for (int a = r.parent; a >= 0 && pool_[a].area < minParentArea; a = pool_[a].parent) {
            if (stable_[a] && variations_[a] <= variation) {
                stable_[region] = 0;
                break;
            }
        }
        if (stable_[region]) {
            const int maxChildArea = static_cast<int>((1.0 - minDiversity_) * r.area + 0.5);
            if (!noStablerDescendant(region, variation, maxChildArea)) stable_[region] = 0;
        }
        if (stable_[region]) {
            Region out(r.level, poolPixels_[region]);
            out.area_ = r.area;
            std::copy(poolMoments_[region].begin(), poolMoments_[region].end(), out.moments_);
            out.variation_ = variation;
            out.stable_ = true;
            regions.push_back(out);
        }
    }
    for (int child = r.child; child >= 0; child = pool_[child].next)
        if (stableBelow_[child]) collect(child, regions);
}
