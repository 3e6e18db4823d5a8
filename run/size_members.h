#pragma once

#include "psv.h"

// The dimension list of an array declaration travels from the grammar to the
// declaration as three int members of the current struct; x is -1 when the
// list left it open. They live only until the declaration has read them.
constexpr const char* kSizeMemberX = "__Size$$DeclarationX";
constexpr const char* kSizeMemberY = "__Size$$DeclarationY";
constexpr const char* kSizeMemberZ = "__Size$$DeclarationZ";

struct DeclaredSize {
    int x;
    int y;
    int z;
};

// Declares the three members in the struct held by scope.
void declare_size_members(const psv& scope, DeclaredSize size);

// Reads them; "[%s] not found" for a missing one.
DeclaredSize read_size_members(const psv& scope);

// Erases X, then Y, then Z; "[%s] not found" for a missing one.
void erase_size_members(const psv& scope);
