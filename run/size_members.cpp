/*
 * Keeps an array's dimensions in ordinary struct members for a short time. They must be erased
 * before the same struct declares another array, or declaring X again fails as a duplicate.
 */
#include "size_members.h"

#include "cNameSpace.h"

void declare_size_members(const psv& scope, DeclaredSize size) {
    scope.rNs().declare(kSizeMemberX, size.x, true);
    scope.rNs().declare(kSizeMemberY, size.y, true);
    scope.rNs().declare(kSizeMemberZ, size.z, true);
}

DeclaredSize read_size_members(const psv& scope) {
    return {scope[kSizeMemberX].rInt(), scope[kSizeMemberY].rInt(), scope[kSizeMemberZ].rInt()};
}

void erase_size_members(const psv& scope) {
    cNameSpace& members = scope.rNs();
    members.erase(kSizeMemberX, true);
    members.erase(kSizeMemberY, true);
    members.erase(kSizeMemberZ, true);
}
