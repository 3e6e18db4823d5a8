/*
 * Checks a grid's box query against a plain scan over the same positions. Each run draws positions
 * from one family, assigns them to a fresh or an already used grid, and asks for 400 random boxes
 * near them. The generator is seeded from the count and the reuse flag, so a failing run repeats
 * with the same library. Boxes of no size and boxes with a NAN edge are asked for separately.
 */
#include "position_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Position = PositionGrid::Position;

// Edges count as inside, so a box of zero width and height still holds a position lying exactly on
// it.
bool inBox(const Position& p, double left, double right, double bottom, double top) {
    return p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
}

struct Family {
    const char* name;
    std::function<Position(std::mt19937&)> draw;
    double spread;  // of the boxes' corners around the positions
};

float uniform(std::mt19937& rng, float lo, float hi) {
    return std::uniform_real_distribution<float>(lo, hi)(rng);
}

const Family kFamilies[] = {
    {"frame",
     [](std::mt19937& r) {
         return Position{uniform(r, 0, 640), uniform(r, 0, 480)};
     },
     20},
    {"all at one place",
     [](std::mt19937&) {
         return Position{3.5f, -2.0f};
     },
     2},
    {"one column",
     [](std::mt19937& r) {
         return Position{7.0f, uniform(r, 0, 100)};
     },
     5},
    {"integer places",
     [](std::mt19937& r) {
         // Cutting to whole numbers leaves so few places that 300 or 5000 draws must repeat some,
         // which tests duplicates and positions on box edges.
         return Position{float(int(uniform(r, 0, 8))), float(int(uniform(r, 0, 8)))};
     },
     1},
    {"huge and tiny",
     [](std::mt19937& r) {
         // Either scale is picked per position, so tiny values lie practically at zero beside
         // neighbours near 1e30.
         const float scale = r() % 2 ? 1e30f : 1e-30f;
         return Position{uniform(r, -1, 1) * scale, uniform(r, -1, 1) * scale};
     },
     1e30},
};

// Every box holding a position is found, whatever the grid, the positions
// it held before and the box's place (also past the grid's bounds).
TEST(PositionGrid, FindsEveryBoxThatHoldsAPosition) {
    for (const Family& f : kFamilies)
        for (int count : {0, 1, 2, 9, 300, 5000})
            for (bool reused : {false, true}) {
                SCOPED_TRACE(std::string(f.name) + " " + std::to_string(count) +
                             (reused ? " reused" : ""));
                std::mt19937 rng(count + 7 * reused);
                std::vector<Position> held(count);
                for (Position& p : held) p = f.draw(rng);
                PositionGrid grid;
                // These far-off positions must be gone after the second assign; a leftover would
                // raise the largest magnitude to 1e6 where the family stays within 640.
                if (reused) grid.assign(std::vector<Position>(50, Position{-1e6f, 1e6f}));
                grid.assign(held);
                // Starting from zero also fixes the answer for an empty grid.
                double largest = 0;
                for (const Position& p : held)
                    largest = std::fmax(largest, std::fmax(std::fabs(p.x), std::fabs(p.y)));
                EXPECT_EQ(grid.largestMagnitude(), largest);
                std::uniform_real_distribution<double> offset(-f.spread, f.spread),
                    size(0, f.spread / 4);
                for (int q = 0; q < 400; ++q) {
                    // Boxes start near a held position, since boxes placed at random would hardly
                    // ever hold one; an empty grid is asked around the origin.
                    const Position at = held.empty() ? Position{0, 0} : held[rng() % held.size()];
                    const double left = at.x + offset(rng), bottom = at.y + offset(rng);
                    const double right = left + size(rng), top = bottom + size(rng);
                    bool expected = false;
                    for (const Position& p : held)
                        expected = expected || inBox(p, left, right, bottom, top);
                    // The predicate makes the exact decision, so the grid may offer positions
                    // outside the box but must not leave out the only one inside.
                    const bool found = grid.anyInBox(left, right, bottom, top, [&](Position p) {
                        return inBox(p, left, right, bottom, top);
                    });
                    ASSERT_EQ(found, expected)
                        << "box " << left << " " << right << " " << bottom << " " << top;
                }
                // A box on a position's own coordinates, and one that is not a number.
                if (!held.empty()) {
                    const Position p = held[count / 2];
                    EXPECT_TRUE(grid.anyInBox(
                        p.x, p.x, p.y, p.y, [&](Position q) { return q.x == p.x && q.y == p.y; }));
                    size_t asked = 0;
                    // With a NAN edge no cell range can be worked out, so every position must be
                    // offered; the predicate refuses each one to keep the search from stopping
                    // early.
                    EXPECT_FALSE(grid.anyInBox(NAN, 1, 0, 1, [&](Position) {
                        ++asked;
                        return false;
                    }));
                    EXPECT_EQ(asked, held.size());
                }
            }
}

}  // namespace
