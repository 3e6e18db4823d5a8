// Reading speed of the configuration reader: a file of stage blocks as the
// runner reads it, and one block holding a large typed array.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>

#include "TextParser.h"

namespace {

std::string stage_blocks(int stages) {
    std::string text = "// stages of a scan\n";
    for (int i = 0; i < stages; ++i) {
        text +=
            "{ int eventType = 1 int next = 0\n"
            "  struct stageBulder { struct preload[] { {\"\"} {\"libpixworks.so\"} } struct use[] { {ccapture} "
            "{ccorner5} {c2rege5} } }\n"
            "  struct ccorner5 { int levels = 4 float threshold = 0.02*PI double sigma = 1.5e-1 }\n"
            "  float transform[3,3] = {1,0,0, 0,1,0, 0,0,1}\n"
            "  string output = \"scan_" + std::to_string(i) + ".ply\" }\n";
    }
    return text;
}

std::string array_block(int values) {
    std::string text = "{ float samples[] = {";
    for (int i = 0; i < values; ++i) text += (i ? "," : "") + std::to_string(i % 1000) + ".25";
    return text + "} }";
}

// Parses every block of text; the end of the input is reported once per run.
void parse_all(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        TextParser parser(std::make_unique<std::istringstream>(text));
        psv block;
        int blocks = 0;
        while (parser.parse(block)) ++blocks;
        benchmark::DoNotOptimize(blocks);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseStageBlocks(benchmark::State& state) { parse_all(state, stage_blocks(12)); }
BENCHMARK(BM_ParseStageBlocks);

void BM_ParseLargeFloatArray(benchmark::State& state) {
    parse_all(state, array_block(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_ParseLargeFloatArray)->Arg(100000);

}  // namespace
