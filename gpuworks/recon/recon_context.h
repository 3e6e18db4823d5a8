#pragma once

#include "psv.h"

class reconData;
class pointCloudResult;

// The process-wide state of the one reconstruction a process runs. The
// reconstruction step makes and frees the two records (tests use a fixture)
// and installs its parameter block and debug switch before the core runs;
// none of it is locked: it is written on the step's thread while no parallel
// region runs.
extern reconData* pointRef;
extern pointCloudResult* cloudResults;

// Installs the step's "params" name space (shared, not copied); an empty
// handle uninstalls it.
void setReconParams(const psv& params);
// The installed parameter block; throws "reconParams: no parameters
// installed" without one.
const psv& reconParams();

// Sets the debug switch ("iDebugMode") and hands it on to the geometry.
// Read from any thread.
void setDebugMode(int mode);
int getDebugMode();
