// Entry of `glance`: parses the options, makes the handle pool and runs the
// viewer. Exit status: 0 after "Q" or a closed window, 1 after a failure, 2
// for an unusable command line (no window is opened).
#include <cstdio>
#include <string>

#include "COptions.h"
#include "end_process.h"
#include "handles.h"
#include "viewer_window.h"

namespace {

constexpr int kStatusUsage = 2;

}  // namespace

int main(int argc, char** argv) {
    // Diagnostics go out a line at a time, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    COptions options(argc, argv);
    ViewerOptions viewer;
    options.Parse("-in", viewer.input, " Input File         ", std::string());
    options.Parse("-port", viewer.port, "listen port", 4007);
    if (!options.args.empty() || !options.errors.empty()) {
        options.Usage("Parse Error");
        flush_all_output();
        return kStatusUsage;
    }
    set_handles(init_handles());
    return run_viewer(viewer);
}
