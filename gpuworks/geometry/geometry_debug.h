#pragma once

// The reconstruction's debug switch as the geometry sees it. The
// reconstruction installs the query that reads its "iDebugMode"; without one
// (or after installing null) the switch is off. Any thread.
using DebugModeQuery = int (*)();

void setGeometryDebugQuery(DebugModeQuery query);
// The installed query's answer, 0 without one.
int geometryDebugMode();
