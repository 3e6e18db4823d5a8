// FrameTable against a plain map of handle to point under random puts,
// releases, moves and clears.
#include <gtest/gtest.h>

#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "neig_window.h"

namespace {

void expectSame(FrameTable& table, const std::map<int32_t, float>& model) {
    std::vector<int32_t> keys;
    for (const auto& [handle, x] : model) {
        keys.push_back(handle);
        const NeigPoint* p = table.at(handle);
        ASSERT_NE(p, nullptr) << handle;
        EXPECT_EQ(p->x, x);
        EXPECT_EQ(p->handle, handle);
    }
    EXPECT_EQ(table.occupied(), keys);
}

TEST(NeigFrameTable, OccupiedHandlesAscendAndFollowPutsReleasesMovesAndClears) {
    std::mt19937 rng(22);
    // Handles crowded at both ends and at word edges, and spread over the range.
    std::vector<int32_t> handles = {0, 1, 62, 63, 64, 65, 127, 128, 99935, 99936, 99998, 99999};
    std::uniform_int_distribution<int32_t> anywhere(0, NeigWindow::kHandles - 1);
    for (int k = 0; k < 300; ++k) handles.push_back(anywhere(rng));
    std::uniform_int_distribution<size_t> pick(0, handles.size() - 1);
    std::uniform_int_distribution<int> action(0, 99);

    FrameTable table;
    std::map<int32_t, float> model;
    for (int step = 0; step < 20000; ++step) {
        const int32_t h = handles[pick(rng)];
        const int a = action(rng);
        if (a < 50) {
            NeigPoint p;
            p.x = static_cast<float>(step);
            table.put(h, p);
            model[h] = p.x;
        } else if (a < 75) {
            if (model.count(h) != 0) {
                table.release(h);
                model.erase(h);
            }
        } else if (a < 99) {
            const int32_t to = handles[pick(rng)];
            if (model.count(h) != 0 && model.count(to) == 0) {
                table.move(h, to);
                model[to] = model[h];
                model.erase(h);
            }
        } else {
            table.clear();
            model.clear();
        }
        if (step % 97 == 0) {
            SCOPED_TRACE(step);
            expectSame(table, model);
        }
    }
    expectSame(table, model);
}

}  // namespace
