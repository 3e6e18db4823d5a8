// bench_stdio_copy IN PIECE [OUT]: the stdio reference of the whole-process
// benchmarks. Reads IN with fread in pieces of PIECE bytes into one buffer
// and, when OUT is given, fwrites each piece to OUT. Exits 0 on success.
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return 2;
    const size_t piece = std::strtoul(argv[2], nullptr, 10);
    if (piece == 0) return 2;
    std::vector<char> buffer(piece);
    FILE* in = std::fopen(argv[1], "rb");
    FILE* out = argc == 4 ? std::fopen(argv[3], "wb") : nullptr;
    if (in == nullptr || (argc == 4 && out == nullptr)) return 1;
    for (;;) {
        const size_t got = std::fread(buffer.data(), 1, piece, in);
        if (got == 0) break;
        if (out != nullptr && std::fwrite(buffer.data(), 1, got, out) != got) return 1;
    }
    const bool readAll = std::ferror(in) == 0;
    std::fclose(in);
    if (out != nullptr && std::fclose(out) != 0) return 1;
    return readAll ? 0 : 1;
}
