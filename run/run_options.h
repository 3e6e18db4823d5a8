#pragma once

#include <cstdint>
#include <mutex>
#include <string>

class COptions;
struct HandlePool;

// Process-wide values of `run`. The options are parsed once on the main thread
// before any worker exists; afterwards every thread only reads them.
extern std::string sAppPath;        // the program's path as typed (first argument)
extern std::string inputFileName;   // "-in": becomes "load" "name" in every stage block
extern std::string configFileName;  // "-c": the configuration file
extern int32_t port;                // "-port": the sender's port; 0 keeps the file's value
extern std::string exportFileName;  // "-export": becomes "export" "name" in every stage block
extern std::string outputFile;      // "-out": receives every item that leaves the last stage
extern int32_t bDebugLevel;         // "-v": message level; diagnostics only when not 0
extern HandlePool* handleBase;      // the process's one handle pool, made at start-up

// Serialises library loading, set_handles, the step "cpu" and the GPU context
// set-up of the chain builders of all stages.
extern std::mutex m_mutex_g;

// Declares the six options of `run` on `options`, in the order of the usage
// table, storing their values in the variables above.
void parse_run_options(COptions& options);
