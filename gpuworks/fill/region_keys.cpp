/*
 * Reads the fill settings key by key over fresh defaults, so no value from an earlier header
 * survives.
 */
#include "region_keys.h"

#include "header_keys.h"

void RegionKeys::read(const psv& header) {
    *this = RegionKeys{};
    read_key_group(header, "fillg", {{"lp0", &lp0}});
    read_key_group(header, "fillg", {{"mode", &mode}});
    read_key_group(header, "fillg", {{"ww", &ww}});
}
