/*
 * Checks the MSER detector against a slow reference that builds the component tree by brute force.
 * referenceTree makes the nodes, referenceRegions scores and filters them, detect runs a new
 * detector on the same image, and expectSameRegionsInPreOrder compares the two results and the
 * order of the detector's output. Other tests use small images with known answers, follow the
 * growth of the detector's pool, check refused input and compare textured frames with recorded
 * digests. Random images come from seeded generators, so a change in the order of the draws
 * changes the images.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "mser.h"
#include "support/output_digest.h"

namespace {

// Grey values lie row by row without padding: pixel (x, y) is bits[y * width + x].
struct Image {
    int width;
    int height;
    std::vector<uint8_t> bits;
};

// delta counts grey levels, while minArea and maxArea are fractions of the image area.
struct Parameters {
    int delta = 1;
    double minArea = 0.0;
    double maxArea = 1.0;
    double maxVariation = 0.25;
    double minDiversity = 0.2;
};

// One node of the reference tree: a connected set of pixels at most `level`
// that holds a pixel of exactly that level.
struct Node {
    int level = 0;
    int area = 0;
    // Sums over the member pixels of x, y, x * x, x * y and y * y, in this order.
    double moments[5] = {0, 0, 0, 0, 0};
    // One flag for each pixel of the image, not a list of the pixels, so a membership test is a
    // single lookup.
    std::vector<char> member;
    // An index into the full tree, -1 for a root. In the nodes that referenceRegions returns,
    // parent and children still count in that tree, not in the returned vector.
    int parent = -1;
    std::vector<int> children;
    // Growth of the area over the next delta levels, relative to the node's own area.
    // referenceRegions fills it in, and then stable.
    double variation = 0;
    bool stable = false;
};

// Disjoint sets of pixel indices, where a root is its own parent. unite ignores the sizes of the
// sets; the shortening in find keeps the chains from growing long.
class UnionFind {
public:
    explicit UnionFind(int n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0); }
    // Each step hangs a on its grandparent and moves there: for the chain 3 -> 2 -> 1 -> 0,
    // find(3) sets the parent of 3 to 1 and goes on from 1, skipping 2.
    int find(int a) {
        while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
        return a;
    }
    void unite(int a, int b) { parent_[find(a)] = find(b); }

private:
    std::vector<int> parent_;
};

// Threshold sweep: for every grey level present, the components of the
// pixels at most that level, each found by union-find.
std::vector<Node> referenceTree(const Image& image, bool eight) {
    const int w = image.width, h = image.height, n = w * h;
    std::vector<Node> nodes;
    for (int t = 0; t < 256; ++t) {
        // A level without pixels adds no node, as its components are the same sets as at the level
        // before.
        if (std::find(image.bits.begin(), image.bits.end(), t) == image.bits.end()) continue;
        UnionFind components(n);
        // There is no test for y >= 0, because the loops ask just for rows y and y + 1.
        auto below = [&](int x, int y) {
            return x >= 0 && x < w && y < h && image.bits[y * w + x] <= t;
        };
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (!below(x, y)) continue;
                // Links to the right and downwards are enough: the links to the left and upwards
                // are made from the pixel at their other end.
                if (below(x + 1, y)) components.unite(y * w + x, y * w + x + 1);
                if (below(x, y + 1)) components.unite(y * w + x, (y + 1) * w + x);
                if (eight && below(x + 1, y + 1)) components.unite(y * w + x, (y + 1) * w + x + 1);
                if (eight && below(x - 1, y + 1)) components.unite(y * w + x, (y + 1) * w + x - 1);
            }
        // A component gets a node here if it holds a pixel of exactly level t. Otherwise it has
        // not changed since a lower level, where its node was made, and counting it again would
        // duplicate that node.
        std::vector<int> nodeOfRoot(n, -1);
        for (int p = 0; p < n; ++p)
            if (image.bits[p] == t) {
                const int root = components.find(p);
                if (nodeOfRoot[root] < 0) {
                    nodeOfRoot[root] = static_cast<int>(nodes.size());
                    nodes.emplace_back();
                    nodes.back().level = t;
                    nodes.back().member.assign(n, 0);
                }
            }
        for (int p = 0; p < n; ++p) {
            if (image.bits[p] > t) continue;
            const int index = nodeOfRoot[components.find(p)];
            if (index < 0) continue;
            Node& node = nodes[index];
            const double x = p % w, y = p / w;
            node.member[p] = 1;
            ++node.area;
            const double values[5] = {x, y, x * x, x * y, y * y};
            for (int i = 0; i < 5; ++i) node.moments[i] += values[i];
        }
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const int pixel = static_cast<int>(
            std::find(nodes[i].member.begin(), nodes[i].member.end(), 1) - nodes[i].member.begin());
        // The parent is the node of the lowest higher level that holds this node's first pixel.
        // One pixel is enough, because components only grow as the threshold rises: one that holds
        // a pixel of the node holds the whole node.
        for (std::size_t j = 0; j < nodes.size(); ++j)
            if (nodes[j].level > nodes[i].level && nodes[j].member[pixel] &&
                (nodes[i].parent < 0 || nodes[j].level < nodes[nodes[i].parent].level))
                nodes[i].parent = static_cast<int>(j);
        if (nodes[i].parent >= 0) nodes[nodes[i].parent].children.push_back(static_cast<int>(i));
    }
    return nodes;
}

// Searches the subtree of n for a stable node with more than limit pixels and a smaller variation.
// It stops at the limit because descendants are smaller still. The starting node cannot fail by
// itself, since its variation is not smaller than its own.
bool noStablerDescendant(const std::vector<Node>& nodes, int n, double variation, int limit) {
    if (nodes[n].area <= limit) return true;
    if (nodes[n].stable && nodes[n].variation < variation) return false;
    for (int c : nodes[n].children)
        if (!noStablerDescendant(nodes, c, variation, limit)) return false;
    return true;
}

// The stable regions after the diversity filter, in no particular order.
std::vector<Node> referenceRegions(const Image& image, bool eight, const Parameters& p) {
    std::vector<Node> nodes = referenceTree(image, eight);
    // The fractions are cut to whole pixels: 0.03 of a 16 x 16 image is 7.68, so a region of 7
    // pixels is large enough.
    const int minPixels = static_cast<int>(p.minArea * image.width * image.height);
    const int maxPixels = static_cast<int>(p.maxArea * image.width * image.height);
    for (Node& node : nodes) {
        const Node* reached = &node;
        // Climbs to the last ancestor within delta levels. With delta 1, a block of 9 pixels at
        // level 99 in a 20 x 20 image of 100 reaches the background and gets (400 - 9) / 9, about
        // 43.4; at level 98 it reaches no ancestor and gets 0.
        while (reached->parent >= 0 && nodes[reached->parent].level <= node.level + p.delta)
            reached = &nodes[reached->parent];
        node.variation = static_cast<double>(reached->area - node.area) / node.area;
    }
    // This needs a pass of its own, because a node is compared with its parent and its children,
    // whose variations must be known first.
    for (Node& node : nodes) {
        const bool candidate =
            (node.parent < 0 || node.variation <= nodes[node.parent].variation) &&
            minPixels <= node.area && node.area <= maxPixels && node.variation <= p.maxVariation;
        // Holds for a leaf, and otherwise when at least one child has a greater variation than the
        // node, so the variation falls on the way up from that child.
        bool stablerChild = node.children.empty();
        for (int c : node.children)
            stablerChild = stablerChild || nodes[c].variation > node.variation;
        node.stable = candidate && stablerChild;
    }
    // Ancestors have higher levels: filter from the top level down.
    std::vector<int> order(nodes.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return nodes[a].level > nodes[b].level; });
    std::vector<Node> out;
    for (int i : order) {
        Node& node = nodes[i];
        if (!node.stable) continue;
        // With minDiversity 0.2, a node of 9 pixels gives 9 / 0.8 + 0.5 = 11.75, cut to 11, so
        // ancestors of up to 10 pixels are compared with it. With minDiversity 0 the bound is the
        // node's own area and the loop does not run.
        const int minParentArea = static_cast<int>(node.area / (1.0 - p.minDiversity) + 0.5);
        // An ancestor rejected earlier has lost its stable flag and suppresses nothing, so the
        // result depends on going from the top down. On equal variation the ancestor wins: this
        // test uses <=, the one on descendants <.
        for (int a = node.parent; a >= 0 && nodes[a].area < minParentArea; a = nodes[a].parent)
            if (nodes[a].stable && nodes[a].variation <= node.variation) {
                node.stable = false;
                break;
            }
        // The same 9 pixels give 0.8 * 9 + 0.5 = 7.7, cut to 7, so descendants of 8 pixels are
        // compared. Their flags are still those from before the filter, as lower levels come later
        // in the order.
        const int maxChildArea = static_cast<int>((1.0 - p.minDiversity) * node.area + 0.5);
        if (node.stable && !noStablerDescendant(nodes, i, node.variation, maxChildArea))
            node.stable = false;
        if (node.stable) out.push_back(node);
    }
    return out;
}

// Builds a detector for each call, so no state from an earlier image can reach the result.
std::vector<MSER::Region> detect(const Image& image, bool eight, const Parameters& p) {
    MSER mser(p.delta, p.minArea, p.maxArea, p.maxVariation, p.minDiversity, eight);
    std::vector<MSER::Region> regions;
    mser(image.bits.data(), image.width, image.height, regions);
    return regions;
}

// Compares without a tolerance: the reference's moments are sums of whole numbers and its
// variation is one division of whole numbers, so both sides can agree to the last bit.
bool sameRegion(const MSER::Region& r, const Node& n) {
    return r.level_ == n.level && r.area_ == n.area && r.variation_ == n.variation &&
           std::equal(r.moments_, r.moments_ + 5, n.moments);
}

// The detector's regions equal the reference's, and they come in pre-order:
// the regions nested in a region follow it directly, as one block.
void expectSameRegionsInPreOrder(const std::vector<MSER::Region>& found,
                                 const std::vector<Node>& expected) {
    // With equal sizes, and a node used at most once, a match for each found region also means
    // that no expected region is left over.
    ASSERT_EQ(found.size(), expected.size());
    std::vector<const Node*> matched;
    std::vector<char> used(expected.size(), 0);
    for (const MSER::Region& r : found) {
        EXPECT_TRUE(r.stable_);
        // The result is a flat list without links; nesting shows in the order alone.
        EXPECT_EQ(r.parent_, -1);
        EXPECT_EQ(r.child_, -1);
        EXPECT_EQ(r.next_, -1);
        const Node* match = nullptr;
        for (std::size_t j = 0; j < expected.size() && !match; ++j)
            if (!used[j] && sameRegion(r, expected[j])) {
                used[j] = 1;
                match = &expected[j];
            }
        ASSERT_NE(match, nullptr) << "unexpected region at level " << r.level_ << " area "
                                  << r.area_;
        // The reference does not choose a pixel to stand for a region, so it is enough that the
        // detector's pixel lies inside.
        ASSERT_TRUE(match->member[r.pixel_]);
        matched.push_back(match);
    }
    // The level must be strictly lower, so two regions of the same level do not count as nested.
    auto nested = [](const Node* inner, const Node* outer) {
        for (std::size_t p = 0; p < inner->member.size(); ++p)
            if (inner->member[p] && !outer->member[p]) return false;
        return inner->level < outer->level;
    };
    for (std::size_t i = 0; i < matched.size(); ++i) {
        // An outer region has to come before the regions inside it.
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_FALSE(nested(matched[j], matched[i]))
                << "region " << j << " nested in the later region " << i;
        // Turns false at the first later region that lies outside region i. If B and D lie in A
        // but C does not, the order A, B, C, D fails at D.
        bool inBlock = true;
        for (std::size_t j = i + 1; j < matched.size(); ++j) {
            const bool inside = nested(matched[j], matched[i]);
            EXPECT_FALSE(inside && !inBlock)
                << "region " << j << " of region " << i << " outside its block";
            inBlock = inBlock && inside;
        }
    }
}

// Few levels, all within 0 to 24, give components of several pixels and often put neighbouring
// levels within delta of each other.
Image randomImage(std::mt19937& rng, int width, int height) {
    const int levels = std::uniform_int_distribution<int>(3, 6)(rng);
    std::vector<uint8_t> values;
    // A duplicate is drawn again. The loop can end because there are 25 possible values for at
    // most 6 places.
    while (static_cast<int>(values.size()) < levels) {
        // The draw is made as an int, because std::uniform_int_distribution is not defined for
        // uint8_t.
        const uint8_t v = static_cast<uint8_t>(std::uniform_int_distribution<int>(0, 24)(rng));
        if (std::find(values.begin(), values.end(), v) == values.end()) values.push_back(v);
    }
    Image image{width, height, std::vector<uint8_t>(width * height)};
    std::uniform_int_distribution<int> pick(0, levels - 1);
    for (uint8_t& b : image.bits) b = values[pick(rng)];
    return image;
}

Image uniformImage(int width, int height, uint8_t value) {
    return Image{width, height, std::vector<uint8_t>(width * height, value)};
}

void fillBlock(Image& image, int x0, int y0, int bw, int bh, uint8_t value) {
    for (int y = y0; y < y0 + bh; ++y)
        for (int x = x0; x < x0 + bw; ++x) image.bits[y * image.width + x] = value;
}

// Takes a copy, so the caller keeps its image. Bright areas become dark ones, for example 157
// becomes 98.
Image inverted(Image image) {
    for (uint8_t& b : image.bits) b = static_cast<uint8_t>(255 - b);
    return image;
}

TEST(Mser, RandomImagesMatchThresholdSweepReference) {
    std::mt19937 rng(1804);
    std::size_t found = 0;
    for (int round = 0; round < 300; ++round) {
        const int width = std::uniform_int_distribution<int>(8, 16)(rng);
        const int height = std::uniform_int_distribution<int>(8, 16)(rng);
        const Image image = randomImage(rng, width, height);
        Parameters p;
        p.delta = std::uniform_int_distribution<int>(1, 4)(rng);
        p.minArea = std::uniform_int_distribution<int>(0, 3)(rng) / 100.0;
        p.maxArea = std::uniform_int_distribution<int>(0, 2)(rng) == 0 ? 1.0 : 0.5;
        p.maxVariation = std::uniform_int_distribution<int>(1, 12)(rng) * 0.25;
        // 0, 0.2, 0.4 or 0.6; at 0 the diversity filter of the reference removes nothing.
        p.minDiversity = std::uniform_int_distribution<int>(0, 3)(rng) * 0.2;
        for (bool eight : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round) +
                         (eight ? " 8-connected" : " 4-connected"));
            const std::vector<MSER::Region> regions = detect(image, eight, p);
            expectSameRegionsInPreOrder(regions, referenceRegions(image, eight, p));
            found += regions.size();
        }
    }
    // The rounds make 600 calls, so this asks for more than one region a call on average.
    EXPECT_GT(found, 600u);  // the sweep exercises nesting, not only empty outputs
}

TEST(Mser, OnePixelWideAndHighImagesMatchReference) {
    std::mt19937 rng(77);
    Parameters p;
    p.maxVariation = 1.0;
    for (int round = 0; round < 40; ++round) {
        const bool column = round % 2 == 0;
        // A pixel here has neighbours along one axis alone, so both kinds of connection describe
        // the same components.
        const Image image = column ? randomImage(rng, 1, 16) : randomImage(rng, 16, 1);
        for (bool eight : {false, true}) {
            SCOPED_TRACE("round " + std::to_string(round));
            expectSameRegionsInPreOrder(detect(image, eight, p), referenceRegions(image, eight, p));
        }
    }
}

TEST(Mser, ConstantImageIsOneRegionOnlyWhenMaxAreaIsWholeImage) {
    const Image image = uniformImage(9, 7, 42);
    Parameters p;
    // 0.99 * 63 is 62.37, cut to 62, one pixel short of the whole image.
    p.maxArea = 0.99;
    EXPECT_TRUE(detect(image, true, p).empty());
    p.maxArea = 1.0;
    const std::vector<MSER::Region> regions = detect(image, true, p);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].level_, 42);
    EXPECT_EQ(regions[0].pixel_, 0);
    EXPECT_EQ(regions[0].area_, 63);
    EXPECT_EQ(regions[0].variation_, 0.0);
}

TEST(Mser, DarkBlockIsStableOnlyWhenTwoLevelsDarker) {
    Parameters p;
    // The lower limit is exactly the 9 pixels of the block, and the upper limit of 200 leaves out
    // the whole image of 400.
    p.minArea = 9.0 / 400;
    p.maxArea = 0.5;
    p.maxVariation = 0.2;
    struct Case {
        const char* name;
        uint8_t block;
        std::size_t expected;
    } cases[] = {
        {"two levels darker", 98, 1}, {"five levels darker", 95, 1}, {"one level darker", 99, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = uniformImage(20, 20, 100);
        fillBlock(image, 6, 11, 3, 3, c.block);
        for (bool eight : {false, true}) {
            const std::vector<MSER::Region> regions = detect(image, eight, p);
            ASSERT_EQ(regions.size(), c.expected);
            if (c.expected == 0) continue;
            EXPECT_EQ(regions[0].area_, 9);
            EXPECT_EQ(regions[0].level_, c.block);
            EXPECT_EQ(regions[0].variation_, 0.0);
            // The centroid is the middle of columns 6 to 8 and, below, of rows 11 to 13.
            EXPECT_EQ(regions[0].moments_[0] / 9, 7.0);
            EXPECT_EQ(regions[0].moments_[1] / 9, 12.0);
            // Once inverted, the background is the darker part: 391 pixels, already above the
            // limit of 200.
            EXPECT_TRUE(detect(inverted(image), eight, p).empty());
        }
    }
}

TEST(Mser, DiagonalPixelsJoinOnlyEightConnected) {
    Image image = uniformImage(8, 8, 10);
    image.bits[2 * 8 + 2] = 0;
    image.bits[3 * 8 + 3] = 0;
    Parameters p;
    // Leaves out the whole image of 64 pixels, so the dark pixels alone can be reported.
    p.maxArea = 0.5;
    const std::vector<MSER::Region> eight = detect(image, true, p);
    ASSERT_EQ(eight.size(), 1u);
    EXPECT_EQ(eight[0].area_, 2);
    const std::vector<MSER::Region> four = detect(image, false, p);
    ASSERT_EQ(four.size(), 2u);
    EXPECT_EQ(four[0].area_, 1);
    EXPECT_EQ(four[1].area_, 1);
}

TEST(Mser, PoolDoublesPastItsLastRecordAndKeepsItsSize) {
    // 400 isolated minima: 401 tree nodes and the sentinel.
    Image image = uniformImage(40, 40, 100);
    // Even rows and columns lie two apart, so no two minima touch and each becomes a leaf of the
    // tree.
    for (int y = 0; y < 40; y += 2)
        for (int x = 0; x < 40; x += 2) image.bits[y * 40 + x] = static_cast<uint8_t>((x + y) % 7);
    Parameters p;
    p.maxArea = 0.5;
    // Far above the largest variation possible on 1600 pixels, (1600 - 1) / 1 = 1599, so this
    // limit rejects nothing.
    p.maxVariation = 1e9;
    MSER mser(p.delta, p.minArea, p.maxArea, p.maxVariation, p.minDiversity, false);
    EXPECT_EQ(mser.poolSize(), 256u);
    std::vector<MSER::Region> first, second;
    mser(image.bits.data(), 40, 40, first);
    // 402 records do not fit into 256, and one doubling is enough. The second call below needs as
    // many and must find the larger pool in place.
    EXPECT_EQ(mser.poolSize(), 512u);
    expectSameRegionsInPreOrder(first, referenceRegions(image, false, p));
    mser(image.bits.data(), 40, 40, second);
    EXPECT_EQ(mser.poolSize(), 512u);
    ASSERT_EQ(first.size(), second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].pixel_, second[i].pixel_);
        EXPECT_EQ(first[i].area_, second[i].area_);
    }
}

TEST(Mser, PoolGrowsExactlyWhenTheTreeTakesItsLastRecord) {
    // k isolated minima under a flat background: k + 1 tree nodes plus the sentinel.
    for (auto [minima, poolSize] : {std::pair{253, 256u}, std::pair{254, 512u}}) {
        SCOPED_TRACE(minima);
        Image image = uniformImage(40, 40, 100);
        // Puts 20 minima on every second row, on even columns: k = 253 lands on column 26 of row
        // 24.
        for (int k = 0; k < minima; ++k) image.bits[(k / 20) * 2 * 40 + (k % 20) * 2] = 0;
        Parameters p;
        p.maxArea = 0.5;
        MSER mser(p.delta, p.minArea, p.maxArea, p.maxVariation, p.minDiversity, false);
        std::vector<MSER::Region> regions;
        mser(image.bits.data(), 40, 40, regions);
        // 253 minima need 255 records and stay within 256. 254 need all 256, and taking the last
        // one already doubles the pool.
        EXPECT_EQ(mser.poolSize(), poolSize);
        EXPECT_EQ(regions.size(), static_cast<std::size_t>(minima));
    }
}

TEST(Mser, EarlierRegionsAreGoneAfterACallThatFindsNothing) {
    Image image = uniformImage(20, 20, 100);
    fillBlock(image, 6, 6, 3, 3, 50);
    Parameters p;
    p.maxArea = 0.5;
    MSER mser(p.delta, p.minArea, p.maxArea, p.maxVariation, p.minDiversity, true);
    std::vector<MSER::Region> regions;
    mser(image.bits.data(), 20, 20, regions);
    ASSERT_EQ(regions.size(), 1u);
    const Image flat = uniformImage(20, 20, 100);
    // The flat image is one component of 400 pixels, above the limit of 200, so the call has
    // nothing to report and must still clear the vector.
    mser(flat.bits.data(), 20, 20, regions);
    EXPECT_TRUE(regions.empty());
}

TEST(Mser, BrokenParametersAndImagesAreRefusedWithText) {
    // A case breaks one rule and keeps the others, so the text shows which check refused it.
    // Several values sit right on a bound: delta 0, minArea equal to maxArea, maxVariation 0 and
    // minDiversity 1.
    struct Case {
        const char* text;
        int delta;
        double minArea, maxArea, maxVariation, minDiversity;
    } cases[] = {
        {"MSER: requires delta > 0", 0, 0, 1, 1, 0},
        {"MSER: requires minArea >= 0.0", 1, -0.1, 1, 1, 0},
        {"MSER: requires maxArea <= 1.0", 1, 0, 1.5, 1, 0},
        {"MSER: requires minArea < maxArea", 1, 0.5, 0.5, 1, 0},
        {"MSER: requires maxVariation > 0.0", 1, 0, 1, 0, 0},
        {"MSER: requires minDiversity >= 0.0", 1, 0, 1, 1, -0.5},
        {"MSER: requires minDiversity < 1.0", 1, 0, 1, 1, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            MSER mser(c.delta, c.minArea, c.maxArea, c.maxVariation, c.minDiversity, true);
            ADD_FAILURE() << "not refused";
        } catch (const char* text) {
            EXPECT_STREQ(text, c.text);
        }
    }
    MSER mser(1, 0, 1, 1, 0.2, true);
    // Filled beforehand, to show that a refused call empties the output as well.
    std::vector<MSER::Region> regions(3);
    const uint8_t pixel = 0;
    EXPECT_THROW(mser(&pixel, 1 << 14, 1 << 13, regions),
                 const char*);  // 2^27 pixels, refused unread
    EXPECT_TRUE(regions.empty());
    EXPECT_THROW(mser(nullptr, 4, 4, regions), const char*);
    EXPECT_THROW(mser(&pixel, 0, 1, regions), const char*);
    EXPECT_NO_THROW(mser(&pixel, 1, 1, regions));
    EXPECT_EQ(regions.size(), 1u);
}

}  // namespace

namespace {

// Shading, overlapping discs and boxes of many levels, grain.
Image texturedImage(int width, int height, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<float> grey(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            grey[y * width + x] = 60.0f + 60.0f * x / width + 30.0f * y / height;
    std::uniform_int_distribution<int> cx(0, width - 1), cy(0, height - 1), radius(2, 25),
        value(0, 255), grain(-4, 4);
    // One shape for each 1500 pixels: 204 in a 640 x 480 frame, but none in a 40 x 30 one, which
    // keeps just its shading and grain.
    for (int s = 0; s < width * height / 1500; ++s) {
        // The variables are initialised from left to right, so the draws of a shape have a fixed
        // order. Swapping them would change the frames and with them the recorded digests.
        const int x0 = cx(rng), y0 = cy(rng), r = radius(rng), v = value(rng);
        // Discs and boxes take turns. A shape is mixed in at 40 percent, so overlaps add further
        // grey levels.
        const bool disc = s % 2 == 0;
        for (int y = std::max(0, y0 - r); y < std::min(height, y0 + r); ++y)
            for (int x = std::max(0, x0 - r); x < std::min(width, x0 + r); ++x)
                if (!disc || (x - x0) * (x - x0) + (y - y0) * (y - y0) < r * r)
                    grey[y * width + x] = 0.6f * grey[y * width + x] + 0.4f * v;
    }
    Image image{width, height, std::vector<uint8_t>(grey.size())};
    // Grain can carry a very dark or very bright value past the end of the range, and converting
    // such a float to uint8_t is undefined, so the clamp comes before the cast.
    for (size_t i = 0; i < grey.size(); ++i)
        image.bits[i] =
            static_cast<uint8_t>(std::min(255.0f, std::max(0.0f, grey[i] + grain(rng))));
    return image;
}

}  // namespace

// One detector keeps its scratch memory from call to call: on images that
// grow and shrink in turn, and after a call it refused, it
// finds what a new detector finds.
TEST(Mser, ADetectorUsedAgainFindsWhatANewOneFinds) {
    // The pixel counts run 19691, 1200, 19200, 91, 50 and 19200, so the detector meets an image
    // after both larger and smaller ones.
    const int sizes[][2] = {{97, 203}, {40, 30}, {160, 120}, {13, 7}, {1, 50}, {120, 160}};
    Parameters p;
    p.delta = 2;
    p.minArea = 0.0;
    p.maxArea = 0.5;
    p.maxVariation = 0.5;
    p.minDiversity = 0.2;
    for (bool eight : {false, true}) {
        MSER used(p.delta, p.minArea, p.maxArea, p.maxVariation, p.minDiversity, eight);
        std::vector<MSER::Region> regions;
        std::size_t found = 0;
        unsigned seed = 7;
        for (const auto& size : sizes) {
            for (bool bright : {false, true}) {
                SCOPED_TRACE(std::to_string(size[0]) + "x" + std::to_string(size[1]) +
                             (eight ? " 8-connected" : " 4-connected") + (bright ? " bright" : ""));
                // The seed moves on with each image, so a bright image is not the inverse of the
                // dark one before it.
                const Image dark = texturedImage(size[0], size[1], seed++);
                const Image image = bright ? inverted(dark) : dark;
                used(image.bits.data(), image.width, image.height, regions);
                const std::vector<MSER::Region> fresh = detect(image, eight, p);
                ASSERT_EQ(regions.size(), fresh.size());
                for (std::size_t i = 0; i < fresh.size(); ++i) {
                    EXPECT_EQ(regions[i].level_, fresh[i].level_);
                    EXPECT_EQ(regions[i].pixel_, fresh[i].pixel_);
                    EXPECT_EQ(regions[i].area_, fresh[i].area_);
                    EXPECT_EQ(regions[i].variation_, fresh[i].variation_);
                    for (int m = 0; m < 5; ++m)
                        EXPECT_EQ(regions[i].moments_[m], fresh[i].moments_[m]);
                }
                found += regions.size();
            }
            // The next size then runs on a detector that has just refused a call.
            EXPECT_ANY_THROW(used(nullptr, size[0], size[1], regions));
        }
        EXPECT_GT(found, 20u);
    }
}

// Regions of textured frames, dark and bright, as the detector gave them
// before its speed work.
TEST(Mser, TexturedFramesGiveTheRecordedRegions) {
    struct Case {
        int width, height, delta;
        double minArea, maxArea, variation, diversity;
        bool eight;
        uint64_t digest;
    };
    // The area limits are written as pixels over the pixel count of the frame: 60.0 / 307200 means
    // 60 pixels of 640 x 480.
    const Case cases[] = {
        {640, 480, 5, 60.0 / 307200, 14400.0 / 307200, 0.25, 0.2, false, 16857080053092030954ULL},
        {320, 240, 1, 9.0 / 76800, 1024.0 / 76800, 0.2, 0.33, true, 15753197026539976307ULL},
        {97, 203, 2, 0.0, 1.0, 0.5, 0.0, false, 12849470820799552489ULL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        MSER mser(c.delta, c.minArea, c.maxArea, c.variation, c.diversity, c.eight);
        OutputDigest digest;
        std::vector<MSER::Region> regions;
        for (bool bright : {false, true}) {
            // Both frames use the same seed, so the bright one is the exact inverse of the dark
            // one.
            const Image image = bright ? inverted(texturedImage(c.width, c.height, 3))
                                       : texturedImage(c.width, c.height, 3);
            mser(image.bits.data(), image.width, image.height, regions);
            // The fields go in one by one, which keeps padding bytes and the link fields out of
            // the digest.
            for (const MSER::Region& r : regions) {
                digest.addValue(r.level_);
                digest.addValue(r.pixel_);
                digest.addValue(r.area_);
                digest.add(r.moments_, sizeof r.moments_);
                digest.addValue(r.variation_);
            }
            // The count goes in too, so an image without regions still contributes to the digest.
            digest.addValue(regions.size());
        }
        EXPECT_EQ(digest.value, c.digest);
    }
}
