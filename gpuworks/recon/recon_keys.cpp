/*
 * Turns entries of the installed parameter block into typed values. The block functions look their
 * block up again on each call, starting at reconParams(), and the typed readers all go through
 * typedKey.
 */
#include "recon_keys.h"

#include <string>

#include "err.h"
#include "recon_context.h"

namespace {

const psv& typedKey(const psv& block, const char* key, eType type, const char* typeName) {
    const psv& value = block[key];
    // Nothing is converted: an Int stored under a key that floatKey reads is rejected, even though
    // its value would fit.
    if (value.type() != type) err("%s", ("[" + std::string(key) + "] must be " + typeName).c_str());
    return value;
}

}  // namespace

const psv& iterateBlock() { return reconParams()["recon"]["iterate"]; }
const psv& initSegBlock() { return reconParams()["recon"]["initSeg"]; }
const psv& projectionBlock() { return reconParams()["recon"]["projection"]; }

int intKey(const psv& block, const char* key) { return typedKey(block, key, Int, "Int").rInt(); }

float floatKey(const psv& block, const char* key) {
    return typedKey(block, key, Float, "Float").rFloat();
}

float optionalFloatKey(const psv& block, const char* key, float fallback) {
    return block.isFound(key) ? floatKey(block, key) : fallback;
}

int optionalIntKey(const psv& block, const char* key, int fallback) {
    return block.isFound(key) ? intKey(block, key) : fallback;
}
