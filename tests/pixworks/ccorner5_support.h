#pragma once

// What the corner step's tests share: headers, scene frames in the pool and
// readers of the vertex record.

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <tuple>
#include <vector>

#include "cArray.h"
#include "pixworks_fixture.h"
#include "scene_sequence.h"

// A stream header of the corner step: width x height u_1x16 frames (no
// "dataFormat" when format is null), "cpu_base" 0.
inline psv corner_header(int width, int height, const char* format = "CPU::u_1x16") {
    psv header = make_header(width, height, format);
    header.declare("cpu_base", 0, true);
    return header;
}

// A u_1x16 frame holding the scene frame's 16-bit samples.
inline std::unique_ptr<TestFrame> scene_frame(const scene::Frame& frame) {
    auto test = std::make_unique<TestFrame>(fmt::u_1x16, frame.width, frame.height);
    const std::vector<uint16_t> samples = frame.grey16();
    std::memcpy(test->pixels().data, samples.data(), samples.size() * 2);
    return test;
}

struct Vertex {
    float x, y, z;
};

inline std::vector<Vertex> vertices_of(const psv& item) {
    const cArray& vert = item["vert"].rCa();
    std::vector<Vertex> out(static_cast<size_t>(vert.dy));
    if (!out.empty()) std::memcpy(out.data(), vert.data, out.size() * sizeof(Vertex));
    return out;
}

// Attribute float j of row k of "vertAttr".
inline float attribute(const psv& item, int k, int j) {
    float v;
    std::memcpy(&v, item["vertAttr"].rCa().getOffset(4 * j, k, 0), 4);
    return v;
}

inline std::vector<std::pair<int32_t, int32_t>> edges_of(const psv& item) {
    const cArray& verti = item["verti"].rCa();
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int j = 0; j < verti.dy; ++j) {
        const int32_t* row = reinterpret_cast<const int32_t*>(verti.getOffset(0, j, 0));
        out.emplace_back(row[0], row[1]);
    }
    return out;
}

// The rendered scene sequence the step tests share, made once.
inline const scene::SceneSequence& shared_scene(int width, int height, int frames) {
    static std::map<std::tuple<int, int, int>, scene::SceneSequence> made;
    auto key = std::make_tuple(width, height, frames);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const scene::SyntheticScene world = scene::SyntheticScene::groundBoxAndWall(1);
    scene::RenderSpec spec;
    spec.supersample = 3;
    return made
        .emplace(key, scene::SceneSequence::make(
                          world, scene::Intrinsics::fromFieldOfView(width, height, 60.0),
                          scene::CameraPath{}, frames, spec))
        .first->second;
}
