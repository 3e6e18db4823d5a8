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
      pool_(256) {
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
    void flushInto(std::vector<MSER::Region>& pool) {
        if (region >= 0) {
            MSER::Region& r = pool[region];
            r.area_ += area;
            for (int i = 0; i < 5; ++i) r.moments_[i] += moments[i];
        }
        *this = PixelSums();
    }
};

}  // namespace

int MSER::newRegion(int level, int pixel) {
    const int index = static_cast<int>(poolIndex_++);
    pool_[index] = Region(level, pixel);
    if (poolIndex_ == pool_.size()) growPool();
    return index;
}

// Links are pool indices, so the records move without touching any link.
void MSER::growPool() { pool_.resize(pool_.size() * 2); }

void MSER::merge(int parent, int child) {
    Region& s = pool_[parent];
    Region& c = pool_[child];
    s.area_ += c.area_;
    for (int i = 0; i < 5; ++i) s.moments_[i] += c.moments_[i];
    c.next_ = s.child_;
    s.child_ = child;
    c.parent_ = parent;
}

void MSER::raiseLevel(int level, int pixel, std::vector<int>& regionStack) {
    do {
        const int top = regionStack.back();
        regionStack.pop_back();
        if (level < pool_[regionStack.back()].level_) {
            const int region = newRegion(level, pixel);
            regionStack.push_back(region);
            merge(region, top);
            return;
        }
        merge(regionStack.back(), top);
    } while (level > pool_[regionStack.back()].level_);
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
            sums.flushInto(pool_);
            sums.region = regionStack.back();
        }
        int x, y;
        image.position(currentPixel, x, y);
        sums.add(x, y);

        if (lowestPending == 256) break;
        const uint32_t entry = boundary.pop(lowestPending);
        currentPixel = static_cast<int>(entry >> 4);
        currentEdge = static_cast<int>(entry & 15);
        while (lowestPending < 256 && boundary.empty(lowestPending)) ++lowestPending;

        const int grey = image.grey(currentPixel);
        if (grey != currentLevel) {
            sums.flushInto(pool_);
            raiseLevel(grey, image.imageIndex(currentPixel), regionStack);
            currentLevel = grey;
        }
    }
    sums.flushInto(pool_);
    return regionStack.back();
}

void MSER::extract(int root, int minAreaPixels, int maxAreaPixels, std::vector<Region>& regions) {
    markStable(minAreaPixels, maxAreaPixels);
    // stableBelow[i]: record i or one of its descendants is stable; the
    // filter and the output skip subtrees without.
    std::vector<char>& stableBelow = stableBelow_;
    stableBelow.assign(poolIndex_, 0);
    for (int i = 1; i < static_cast<int>(poolIndex_); ++i)
        if (pool_[i].stable_)
            for (int a = i; a >= 0 && !stableBelow[a]; a = pool_[a].parent_) stableBelow[a] = 1;
    collect(root, stableBelow, regions);
}

// The marking depends on the tree alone, not on the visiting order, so it
// runs as linear passes over the records the call took (record 0 is the
// sentinel), on compact copies of the fields it reads: variations first,
// then the candidates and their children; one pass writes the results back.
void MSER::markStable(int minAreaPixels, int maxAreaPixels) {
    const int end = static_cast<int>(poolIndex_);
    std::vector<MarkNode>& nodes = markNodes_;
    nodes.resize(end);
    for (int i = 0; i < end; ++i)
        nodes[i] = {pool_[i].parent_, pool_[i].level_, pool_[i].area_, pool_[i].child_ < 0};
    std::vector<double>& variation = markVariations_;
    variation.assign(end, 0.0);
    for (int i = 1; i < end; ++i) {
        const int top = nodes[i].level + delta_;
        int reached = i;
        while (nodes[reached].parent >= 0 && nodes[nodes[reached].parent].level <= top)
            reached = nodes[reached].parent;
        variation[i] = static_cast<double>(nodes[reached].area - nodes[i].area) / nodes[i].area;
    }
    std::vector<char>& candidate = markCandidates_;
    std::vector<char>& stable = markStableFlags_;
    candidate.assign(end, 0);
    stable.assign(end, 0);
    for (int i = 1; i < end; ++i) {
        const MarkNode& n = nodes[i];
        candidate[i] = (n.parent < 0 || variation[i] <= variation[n.parent]) &&
                       minAreaPixels <= n.area && n.area <= maxAreaPixels &&
                       variation[i] <= maxVariation_;
    }
    for (int i = 1; i < end; ++i) {
        const int parent = nodes[i].parent;
        if (candidate[i] && nodes[i].leaf) stable[i] = 1;
        if (parent >= 0 && candidate[parent] && variation[i] > variation[parent])
            stable[parent] = 1;
    }
    for (int i = 1; i < end; ++i) {
        pool_[i].variation_ = variation[i];
        pool_[i].stable_ = stable[i];
    }
}

// True when no descendant larger than the limit (N itself included) is
// stable with a variation below v; subtrees without stable records are true.
bool MSER::noStablerDescendant(int region, double variation, int areaLimit,
                               const std::vector<char>& stableBelow) const {
    const Region& n = pool_[region];
    if (n.area_ <= areaLimit || !stableBelow[region]) return true;
    if (n.stable_ && n.variation_ < variation) return false;
    for (int child = n.child_; child >= 0; child = pool_[child].next_)
        if (!noStablerDescendant(child, variation, areaLimit, stableBelow)) return false;
    return true;
}

// Pre-order: the diversity filter of a region runs after its ancestors'
// and before its descendants'.
void MSER::collect(int region, const std::vector<char>& stableBelow, std::vector<Region>& regions) {
    Region& r = pool_[region];
    if (r.stable_) {
        const int minParentArea = static_cast<int>(r.area_ / (1.0 - minDiversity_) + 0.5);
        for (int a = r.parent_; a >= 0 && pool_[a].area_ < minParentArea; a = pool_[a].parent_) {
            if (pool_[a].stable_ && pool_[a].variation_ <= r.variation_) {
                r.stable_ = false;
                break;
            }
        }
        if (r.stable_) {
            const int maxChildArea = static_cast<int>((1.0 - minDiversity_) * r.area_ + 0.5);
            if (!noStablerDescendant(region, r.variation_, maxChildArea, stableBelow))
                r.stable_ = false;
        }
        if (r.stable_) {
            Region copy = r;
            copy.parent_ = copy.child_ = copy.next_ = -1;
            regions.push_back(copy);
        }
    }
    for (int child = r.child_; child >= 0; child = pool_[child].next_)
        if (stableBelow[child]) collect(child, stableBelow, regions);
}
