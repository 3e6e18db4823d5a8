#pragma once

#include <string>

#include "ConsoleLine.h"
#include "output_file.h"

// Writes one of the reconstruction's debug files: `write` fills a buffered
// output of `name` (created or truncated). A file that cannot be opened or
// written gets one line naming it and why, and false is returned: the run
// goes on, and the caller counts the failure. Other exceptions pass.
template <class Write>
bool writeDebugFile(const std::string& name, const Write& write) {
    try {
        OutputFile file(name);
        write(file);
        file.finish();
        return true;
    } catch (const char* text) {
        ConsoleLine() << "debug file not written: " << text << '\n' << std::flush;
        return false;
    }
}
