#pragma once

#include "psv.h"

// Configuration keys of the reconstruction, read from the installed
// parameter block (recon_context.h) as params "recon" -> block -> key.
// A missing block or key throws "[%s] not found" with its name; a key of
// another type throws "[%s] must be Int" (or Float) with the key's name.

// params["recon"]["iterate"], ["initSeg"] and ["projection"].
const psv& iterateBlock();
const psv& initSegBlock();
const psv& projectionBlock();

int intKey(const psv& block, const char* key);
float floatKey(const psv& block, const char* key);
// The key's value when the block has it; `fallback` when it has not. A key
// of another type still throws.
float optionalFloatKey(const psv& block, const char* key, float fallback);
int optionalIntKey(const psv& block, const char* key, int fallback);
