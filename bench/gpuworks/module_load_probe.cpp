// Loads one module into a fresh process, as `run` loads a step library, and
// prints the milliseconds that dlopen took; then unloads it. Links nothing
// but the C++ runtime, so whatever the module brings (PCL, VTK, TBB) is
// loaded by the measured call. Exit status 1 when the module does not load.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <module>\n", argv[0]);
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    void* module = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    if (module == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("%.3f\n", ms);
    return dlclose(module) == 0 ? 0 : 1;
}
