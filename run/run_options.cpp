/*
 * Holds the process-wide settings and fills six of them from the command line.
 */
#include "run_options.h"

#include "COptions.h"

std::string sAppPath;
std::string inputFileName;
std::string configFileName;
int32_t port = 0;
std::string exportFileName;
std::string outputFile;
int32_t bDebugLevel = 0;
HandlePool* handleBase = nullptr;
std::mutex m_mutex_g;

void parse_run_options(COptions& options) {
    // Stage blocks are adjusted by testing for an empty input or export name and for port 0, so
    // these defaults must keep meaning "not given".
    options.Parse("-in", inputFileName, " Input File         ", std::string());
    options.Parse("-c", configFileName, " Config File         ", std::string("mork.txt"));
    options.Parse("-port", port, " listen port        ", 0);
    options.Parse("-export", exportFileName, "  exportFileName        ", std::string());
    options.Parse("-out", outputFile, " Output File", std::string());
    options.Parse("-v", bDebugLevel, " message Level", 0);
}
