/*
 * Prints a point through one ConsoleLine; setw lasts for one output, hence its repetition.
 */
#include "print_point.h"

#include <iomanip>

#include "ConsoleLine.h"

void printPoint(const char* label, const Point3d& p) {
    ConsoleLine() << (label ? label : "") << "(" << std::setw(6) << p.x << "," << std::setw(6)
                  << p.y << "," << std::setw(6) << p.z << ")\n";
}
