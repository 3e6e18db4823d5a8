#pragma once

#include <assimp/scene.h>

#include <memory>

// A scene of one node, one material and one mesh of `type` primitives, with
// room for `vertices` positions and a colour each; the caller fills those
// and the faces.
std::unique_ptr<aiScene> one_mesh_scene(aiPrimitiveType type, unsigned vertices);
