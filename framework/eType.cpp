/*
 * Gives element widths by type code; invalid codes and types without a fixed width give 0.
 */
#include "eType.h"

const int aSizeOf[eTypeCount] = {0, 1, 1, 2, 2, 4, 4, 2, 4, 8, 0, 0, 0, 0};

bool is_valid_type(int code) { return code >= 0 && code < eTypeCount; }

int element_size(eType type) { return is_valid_type(type) ? aSizeOf[type] : 0; }
