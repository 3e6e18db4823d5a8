#pragma once

#include "vectors.h"

// Writes label(x,y,z) and a line break to standard output as one line, each
// coordinate right-aligned in at least 6 characters with 6 significant
// digits. A null label is written as empty.
void printPoint(const char* label, const Point3d& p);
