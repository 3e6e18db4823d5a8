#include "mser.h"

#include <array>
#include <limits>

MSER::Region::Region(int level, int pixel)
    : level_(level), pixel_(pixel), variation_(std::numeric_limits<double>::infinity()) {}

MSER::MSER(int delta, double minArea, double maxArea, double maxVariation, double minDiversity, bool eight)
    : delta_(delta),
      minArea_(minArea),
      maxArea_(maxArea),
      maxVariation_(maxVariation),
      minDiversity_(minDiversity),
      eight_(eight),
      pool_(256) {
    if (!(delta > 0)) throw "MSER: delta > 0";
    if (!(minArea >= 0.0)) throw "MSER: minArea >= 0.0";
    if (!(maxArea <= 1.0)) throw "MSER: maxArea <= 1.0";
    if (!(minArea < maxArea)) throw "MSER: minArea < maxArea";
    if (!(maxVariation > 0.0)) throw "MSER: maxVariation > 0.0";
    if (!(minDiversity >= 0.0)) throw "MSER: minDiversity >= 0.0";
    if (!(minDiversity < 1.0)) throw "MSER: minDiversity < 1.0";
}

namespace {

// Packed one-bit-per-pixel flags: set when the flood first looks at a pixel.
class AccessibleBits {
public:
    explicit AccessibleBits(std::size_t pixels) : words_((pixels + 31) / 32, 0u) {}
    // Marks the pixel; false when it was marked already.
    bool mark(int pixel) {
        uint32_t& word = words_[static_cast<std::size_t>(pixel) >> 5];
        const uint32_t bit = 1u << (pixel & 31);
        if (word & bit) return false;
        word |= bit;
        return true;
    }

private:
    std::vector<uint32_t> words_;
};

// The neighbour of pixel (x, y) across the given edge, or -1 when it lies
// outside the image. 4-connected: right, down, left, up. 8-connected: right,
// up-right, up, up-left, left, down-left, down, down-right.
inline int neighbourAcross(int edge, bool eight, int pixel, int x, int y, int width, int height) {
    const bool right = x < width - 1, left = x > 0, up = y > 0, down = y < height - 1;
    if (!eight) {
        switch (edge) {
            case 0: return right ? pixel + 1 : -1;
            case 1: return down ? pixel + width : -1;
            case 2: return left ? pixel - 1 : -1;
            default: return up ? pixel - width : -1;
        }
    }
    switch (edge) {
        case 0: return right ? pixel + 1 : -1;
        case 1: return up && right ? pixel - width + 1 : -1;
        case 2: return up ? pixel - width : -1;
        case 3: return up && left ? pixel - width - 1 : -1;
        case 4: return left ? pixel - 1 : -1;
        case 5: return left && down ? pixel + width - 1 : -1;
        case 6: return down ? pixel + width : -1;
        default: return right && down ? pixel + width + 1 : -1;
    }
}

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

    AccessibleBits accessible(static_cast<std::size_t>(pixels));
    std::array<std::vector<int>, 256> boundary;
    std::vector<int> regionStack;
    regionStack.reserve(258);
    poolIndex_ = 0;  // also after a call that an exception ended
    regionStack.push_back(newRegion(256, 0));

    const int lastEdge = eight_ ? 7 : 3;
    int currentPixel = 0;
    int currentEdge = 0;
    int currentLevel = bits[0];
    int lowestPending = 256;
    accessible.mark(0);

    bool newComponent = true;
    for (;;) {
        if (newComponent) {
            regionStack.push_back(newRegion(currentLevel, currentPixel));
            currentEdge = 0;
        }
        const int x = currentPixel % width;
        const int y = currentPixel / width;

        bool descended = false;
        for (; currentEdge <= lastEdge; ++currentEdge) {
            const int neighbour = neighbourAcross(currentEdge, eight_, currentPixel, x, y, width, height);
            if (neighbour < 0 || !accessible.mark(neighbour)) continue;
            const int grey = bits[neighbour];
            if (grey >= currentLevel) {
                boundary[grey].push_back(neighbour << 4);
                if (grey < lowestPending) lowestPending = grey;
            } else {
                boundary[currentLevel].push_back((currentPixel << 4) | (currentEdge + 1));
                if (currentLevel < lowestPending) lowestPending = currentLevel;
                currentPixel = neighbour;
                currentLevel = grey;
                descended = true;
                break;
            }
        }
        newComponent = descended;
        if (descended) continue;

        Region& top = pool_[regionStack.back()];
        ++top.area_;
        top.moments_[0] += x;
        top.moments_[1] += y;
        top.moments_[2] += static_cast<double>(static_cast<long long>(x) * x);
        top.moments_[3] += static_cast<double>(static_cast<long long>(x) * y);
        top.moments_[4] += static_cast<double>(static_cast<long long>(y) * y);

        if (lowestPending == 256) break;
        std::vector<int>& pending = boundary[lowestPending];
        const int entry = pending.back();
        pending.pop_back();
        currentPixel = entry >> 4;
        currentEdge = entry & 15;
        while (lowestPending < 256 && boundary[lowestPending].empty()) ++lowestPending;

        const int grey = bits[currentPixel];
        if (grey != currentLevel) {
            raiseLevel(grey, currentPixel, regionStack);
            currentLevel = grey;
        }
    }

    const int minAreaPixels = static_cast<int>(minArea_ * width * height);
    const int maxAreaPixels = static_cast<int>(maxArea_ * width * height);
    extract(regionStack.back(), minAreaPixels, maxAreaPixels, regions);
    poolIndex_ = 0;
}

void MSER::extract(int root, int minAreaPixels, int maxAreaPixels, std::vector<Region>& regions) {
    markStable(root, minAreaPixels, maxAreaPixels);
    collect(root, regions);
}

void MSER::markStable(int region, int minAreaPixels, int maxAreaPixels) {
    Region& r = pool_[region];
    int reached = region;
    while (pool_[reached].parent_ >= 0 && pool_[pool_[reached].parent_].level_ <= r.level_ + delta_)
        reached = pool_[reached].parent_;
    r.variation_ = static_cast<double>(pool_[reached].area_ - r.area_) / r.area_;

    const bool candidate = (r.parent_ < 0 || r.variation_ <= pool_[r.parent_].variation_) &&
                           minAreaPixels <= r.area_ && r.area_ <= maxAreaPixels &&
                           r.variation_ <= maxVariation_;
    for (int child = r.child_; child >= 0; child = pool_[child].next_) {
        markStable(child, minAreaPixels, maxAreaPixels);
        if (candidate && pool_[child].variation_ > r.variation_) r.stable_ = true;
    }
    if (candidate && r.child_ < 0) r.stable_ = true;
}

bool MSER::noStablerDescendant(int region, double variation, int areaLimit) const {
    const Region& n = pool_[region];
    if (n.area_ <= areaLimit) return true;
    if (n.stable_ && n.variation_ < variation) return false;
    for (int child = n.child_; child >= 0; child = pool_[child].next_)
        if (!noStablerDescendant(child, variation, areaLimit)) return false;
    return true;
}

void MSER::collect(int region, std::vector<Region>& regions) {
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
            if (!noStablerDescendant(region, r.variation_, maxChildArea)) r.stable_ = false;
        }
        if (r.stable_) {
            Region copy = r;
            copy.parent_ = copy.child_ = copy.next_ = -1;
            regions.push_back(copy);
        }
    }
    for (int child = r.child_; child >= 0; child = pool_[child].next_) collect(child, regions);
}
