// FrameTable against a plain map of handle to point under random puts,
// releases, moves and clears, and its neighbour lists against a list per
// point.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "neig_window.h"

namespace {

std::vector<int32_t> listOf(const FrameTable& table, const NeigPoint& p) {
    const HandleSpan span = table.neighbours(p);
    return std::vector<int32_t>(span.begin(), span.end());
}

// Checks that lookup, the list of occupied handles and the visit of all points tell the same story
// as the model. A std::map runs in ascending order, so comparing its keys with occupied() unsorted
// also checks the order. The visit may come in any order and is sorted first; a point visited
// twice would still make that list longer.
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
    std::vector<int32_t> visited;
    table.forEachPoint([&](const NeigPoint& p) { visited.push_back(p.handle); });
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, keys) << "each held point once";
}

TEST(NeigFrameTable, OccupiedHandlesAscendAndFollowPutsReleasesMovesAndClears) {
    // The fixed seed repeats the same steps on every run, so a failing step number can be reached
    // again.
    std::mt19937 rng(22);
    // Handles crowded at both ends and at word edges, and spread over the range.
    std::vector<int32_t> handles = {0, 1, 62, 63, 64, 65, 127, 128, 99935, 99936, 99998, 99999};
    std::uniform_int_distribution<int32_t> anywhere(0, NeigWindow::kHandles - 1);
    // Duplicates do no harm here, they only make a handle more likely to be picked.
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
            // The step number marks each put, so a put on a held handle that failed to replace the
            // point would show its old number. Numbers up to 20000 are exact in a float.
            p.x = static_cast<float>(step);
            table.put(h, p);
            model[h] = p.x;
        } else if (a < 75) {
            // Only held handles are released, and below only a held point moves, and only to a
            // free handle. The model decides this, so the table is not asked to judge such calls.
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
            // One step in a hundred clears the table, which leaves it time to fill up in between
            // and shows that it can be used again afterwards.
            table.clear();
            model.clear();
        }
        // A full comparison walks the whole table, so it runs at every 97th step; the call after
        // the loop covers the steps behind the last of these.
        if (step % 97 == 0) {
            SCOPED_TRACE(step);
            expectSame(table, model);
        }
    }
    expectSame(table, model);
}

// Found lists taken by a table with no list yet (its store taken whole)
// and by one whose points hold lists already (appended behind them), then
// lengthened again.
TEST(NeigFrameTable, FoundListsFollowWhatThePointsHeld) {
    std::mt19937 rng(46);
    std::uniform_int_distribution<int32_t> value(0, 99999), length(0, 5);
    for (const bool heldBefore : {false, true}) {
        SCOPED_TRACE(heldBefore ? "lists held before" : "no list before");
        FrameTable table;
        std::map<int32_t, std::vector<int32_t>> model;
        std::vector<int32_t> handles;
        // Steps of 1 to 3 leave gaps between the held handles.
        for (int32_t h = 3; h < 400; h += 1 + static_cast<int32_t>(rng() % 3)) {
            table.put(h, NeigPoint{});
            // The bare lookup adds an empty list, so points that get no neighbours are compared as
            // well and must read back empty.
            model[h];
            handles.push_back(h);
            if (heldBefore && rng() % 3 == 0) {
                const int32_t count = 1 + length(rng);
                // The returned pointer leads to the new places behind the point's earlier handles,
                // and they are filled before the next call on the table.
                int32_t* to = table.extendNeighbours(*table.at(h), count);
                for (int32_t k = 0; k < count; ++k) model[h].push_back(to[k] = value(rng));
            }
        }
        // Every other held point is found, with lists of 0 to 5 handles.
        std::vector<NeigPoint*> owners;
        // List i lies in indices from start[i] up to start[i + 1], so start holds one entry more
        // than there are owners. Lists of 2, 0 and 3 handles give 0, 2, 2, 5.
        NeighbourSearch::Lists found;
        found.start.push_back(0);
        for (size_t i = 0; i < handles.size(); i += 2) {
            owners.push_back(table.at(handles[i]));
            for (int32_t k = length(rng); k > 0; --k) {
                found.indices.push_back(value(rng));
                // The model appends, so a point that held a list before must keep it in front of
                // the found handles.
                model[handles[i]].push_back(found.indices.back());
            }
            found.start.push_back(static_cast<int32_t>(found.indices.size()));
        }
        table.takeFound(owners, found);
        for (const int32_t h : handles) {
            // About one point in four is lengthened again, whether it was found or not, so both
            // kinds of list must be able to grow after the take-over.
            if (rng() % 4 != 0) continue;
            int32_t* to = table.extendNeighbours(*table.at(h), 2);
            for (int32_t k = 0; k < 2; ++k) model[h].push_back(to[k] = value(rng));
        }
        for (const auto& [h, list] : model) EXPECT_EQ(listOf(table, *table.at(h)), list) << h;
    }
}

// Lists made by lengthening, copied with points from another table, moved
// with their point, dropped by put and clear, each read back whole.
TEST(NeigFrameTable, NeighbourListsFollowTheirPoints) {
    std::mt19937 rng(7);
    // With only 41 handles, puts and copies often land on held points and moves often find a free
    // place.
    std::uniform_int_distribution<int32_t> handle(0, 40), value(0, 99999), length(0, 6);
    std::uniform_int_distribution<int> action(0, 99);
    // There are two tables because a copied point brings its list from another table's store.
    // Steps alternate between them.
    FrameTable tables[2];
    std::map<int32_t, std::vector<int32_t>> model[2];
    for (int step = 0; step < 20000; ++step) {
        const int t = step % 2;
        FrameTable& table = tables[t];
        const int32_t h = handle(rng);
        const int a = action(rng);
        if (a < 25) {
            NeigPoint p;
            p.listSize = 3;  // not carried by put
            table.put(h, p);
            model[t][h].clear();
        } else if (a < 55) {
            // Nothing has changed when a step is skipped, so skipping the comparison below loses
            // nothing.
            if (model[t].count(h) == 0) continue;
            // A count of 0 is drawn too and must leave the list as it was.
            const int32_t count = length(rng);
            int32_t* to = table.extendNeighbours(*table.at(h), count);
            for (int32_t k = 0; k < count; ++k) {
                to[k] = value(rng);
                model[t][h].push_back(to[k]);
            }
        } else if (a < 70) {
            const int32_t from = handle(rng);
            NeigPoint* source = tables[1 - t].at(from);
            if (source == nullptr) continue;
            // The source table goes along because the point's list has to be read from there. The
            // target may be free or held, and in the second case the copied list replaces the old
            // one.
            table.putCopy(h, *source, tables[1 - t]);
            model[t][h] = model[1 - t][from];
        } else if (a < 85) {
            const int32_t to = handle(rng);
            if (model[t].count(h) == 0 || model[t].count(to) != 0) continue;
            table.move(h, to);
            model[t][to] = model[t][h];
            model[t].erase(h);
        } else if (a < 99) {
            if (model[t].count(h) == 0) continue;
            table.release(h);
            model[t].erase(h);
        } else {
            table.clear();
            model[t].clear();
        }
        // With at most 41 points the whole table can be compared after each change, so damage to
        // another point's list shows at the step that caused it.
        for (const auto& [kept, list] : model[t]) {
            ASSERT_NE(table.at(kept), nullptr) << step;
            ASSERT_EQ(listOf(table, *table.at(kept)), list) << step << " handle " << kept;
        }
    }
}

}  // namespace
