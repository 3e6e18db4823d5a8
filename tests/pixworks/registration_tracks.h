#pragma once

// Feeding a PointHash frame by frame as the registration step does, and
// reading its "nsdata" records back.

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "PointHash.h"
#include "cArray.h"
#include "psv.h"
#include "support/event_items.h"

struct TrackPoint {
    float x = 0.0f;
    float y = 0.0f;
};

// A vertex of the newest frame: its position and its partners in the frames
// 1, 2 and 3 back (-1 for none).
struct TrackVertex {
    TrackPoint at;
    std::array<int, 3> partners{-1, -1, -1};
};

// One point of a record.
struct RecordPoint {
    int hash;
    int btouch;
    int mask;
    float x;
    float y;
};

inline std::vector<RecordPoint> record_points(const psv& item) {
    const psv& record = item["nsdata"];
    std::vector<RecordPoint> points;
    if (!record.isFound("btouch")) return points;
    const cArray& coord = record["coord"].rCa();
    for (int i = 0; i < coord.dy; ++i) {
        auto intAt = [&](const char* key) { return *reinterpret_cast<const int32_t*>(record[key].rCa().getOffset(i, 0, 0)); };
        points.push_back(RecordPoint{intAt("hash"), intAt("btouch"), intAt("mask"),
                                     *reinterpret_cast<const float*>(coord.getOffset(0, i, 0)),
                                     *reinterpret_cast<const float*>(coord.getOffset(1, i, 0))});
    }
    return points;
}

// Drives a PointHash: feed() is one steady-state frame (exchange, chains,
// placing), drain() an exchange with count 0. Each returns the item with the
// record the exchange emitted. A vertex's mask is 100 + its index.
class TrackFeeder {
public:
    explicit TrackFeeder(bool withAttr = false) : hash(withAttr, 64, 48) {}

    psv feed(const std::vector<TrackVertex>& vertices, const std::string& fileName = "") {
        psv item = make_item(CT_DATA);
        hash.fileNames[0] = fileName;
        hash.exchangeNsData(item, static_cast<int>(vertices.size()));
        frames.push_front(vertices);
        if (frames.size() > 4) frames.pop_back();
        for (size_t k = 1; k < frames.size(); ++k) {
            if (hash.indexToHash[k].empty()) hash.indexToHash[k].assign(frames[k].size(), -1);
        }
        hash.chains.clear();
        for (size_t j = 0; j < vertices.size(); ++j) {
            PointChain chain;
            chain[0].x = vertices[j].at.x;
            chain[0].y = vertices[j].at.y;
            chain[0].mask = 100 + static_cast<int>(j);
            for (int k = 0; k < 12; ++k) chain[0].attr[k] = static_cast<float>(j * 12 + k);
            chain[0].link = static_cast<int>(j);
            for (int k = 1; k < 4; ++k) {
                const int partner = vertices[j].partners[k - 1];
                chain[k].link = partner;
                if (partner >= 0) {
                    chain[k].x = frames[k][partner].at.x;
                    chain[k].y = frames[k][partner].at.y;
                }
            }
            hash.chains.push_back(chain);
        }
        hash.buildCellTable();
        return item;
    }

    psv drain() {
        psv item = make_item(CT_DATA);
        hash.exchangeNsData(item, 0);
        frames.push_front({});
        if (frames.size() > 4) frames.pop_back();
        return item;
    }

    PointHash hash;
    std::deque<std::vector<TrackVertex>> frames;
};
