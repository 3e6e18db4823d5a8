/*
 * Builds the scene by hand from plain new allocations, which the aiScene destructor frees, so the
 * caller only holds the unique_ptr.
 */
#include "assimp_scene.h"

std::unique_ptr<aiScene> one_mesh_scene(aiPrimitiveType type, unsigned vertices) {
    auto made = std::make_unique<aiScene>();
    made->mRootNode = new aiNode();
    made->mRootNode->mNumMeshes = 1;
    // The one entry, 0, is the index into mMeshes below.
    made->mRootNode->mMeshes = new unsigned[1]{0};
    made->mNumMaterials = 1;
    made->mMaterials = new aiMaterial* [1] { new aiMaterial() };
    made->mNumMeshes = 1;
    made->mMeshes = new aiMesh* [1] { new aiMesh() };
    aiMesh& mesh = *made->mMeshes[0];
    mesh.mPrimitiveTypes = type;
    mesh.mNumVertices = vertices;
    mesh.mVertices = new aiVector3D[vertices];
    mesh.mColors[0] = new aiColor4D[vertices];
    return made;
}
