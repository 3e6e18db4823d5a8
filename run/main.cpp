// Entry of `run`: parses the options, makes the handle pool and the
// application, and runs its loop. A normal run ends inside that loop
// (status 0 after the end item, 1 after a failure); returning here means the
// run could not start (1) or the command line was unusable (2).
#include <cstdlib>
#include <iomanip>
#include <iostream>

#include "CApplication.h"
#include "COptions.h"
#include "end_process.h"
#include "handles.h"
#include "pool_binding.h"
#include "run_options.h"
#include "time_count.h"

namespace {

constexpr int kStatusFailed = 1;
constexpr int kStatusUsage = 2;

int run_application() {
    int64_t started = time_count();
    setenv("WINX", "1", 1);
    try {
        handleBase = init_handles();
        acquire_pool_binding(&set_handles, handleBase);
        CApplication application;
        application.runHere();
    } catch (const char* text) {
        std::cout << "\n catch \n" << text;
    } catch (...) {
        std::cout << "\n catch3 \n";
    }
    std::cout << " time = " << std::setw(10) << seconds_of(time_count() - started) << " sec \n";
    flush_all_output();
    return kStatusFailed;
}

}  // namespace

int main(int argc, char** argv) {
    sAppPath = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    COptions options(argc, argv);
    parse_run_options(options);
    if (!options.args.empty() || !options.errors.empty()) {
        options.Usage("Parse Error");
        flush_all_output();
        return kStatusUsage;
    }
    return run_application();
}
