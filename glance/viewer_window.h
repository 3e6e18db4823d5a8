#pragma once

#include <string>

// What the command line of `glance` gives.
struct ViewerOptions {
    std::string input;  // "-in": a recorded item file to replay first
    int port = 4007;    // "-port": where senders connect
};

// Runs the viewer: opens the window "viewer" (the GPU layer's freeglut
// path), replays the input file, then serves senders until "Q" or the window
// is closed. Returns 1 when the window cannot be made ("ERRPR"); otherwise the
// process ends inside: status 0 for "Q" and a closed window, 1 after a
// failure that ends the main loop (written after "\n catch \n").
int run_viewer(const ViewerOptions& options);
