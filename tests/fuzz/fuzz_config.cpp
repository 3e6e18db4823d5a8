// Feeds arbitrary bytes to the configuration reader as a file and reads
// blocks until the input has ended. Every input must end within one call per
// byte (each call consumes at least one byte or ends the input), without a
// crash, a sanitizer report or an unexpected exception.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>

#include "TextParser.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The parser's messages go to the C streams; the sanitizers and libFuzzer
    // keep writing to file descriptor 2.
    stdout = std::fopen("/dev/null", "w");
    stderr = std::fopen("/dev/null", "w");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TextParser parser(std::make_unique<std::istringstream>(std::string(reinterpret_cast<const char*>(data), size)));
    const size_t maxCalls = size + 2;
    for (size_t call = 0;; ++call) {
        if (call > maxCalls) std::abort();
        psv block;
        parser.parse(block);
        if (block.type() != Struct) std::abort();
        if (parser.lastOutcome() == TextParser::Outcome::EndOfInput) break;
    }
    return 0;
}
