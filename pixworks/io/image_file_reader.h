#pragma once

#include <string>

// Reads an image file into RGB bytes: a binary Netpbm file (it begins with
// "P" and a number: P6 or P5, ppm_file.h) or else a JPEG file
// (read_JPEG_file). On success returns 1 and sets width, height and buffer:
// width * height * 3 bytes R, G, B, rows top to bottom, allocated with new[]
// and owned by the caller. Returns 0 when nothing was read; the out-parameters
// are then left alone and nothing stays allocated. A file that cannot be
// opened prints the trace line of "image file not found"; every other failure
// prints its reason on standard error.
int readImageFile(const char* name, int* width, int* height, unsigned char** buffer);
// As above, but a failure prints nothing and leaves its reason in `why` (a
// file that cannot be opened: "cannot be opened: " and the system's reason).
// The trace lines of a Netpbm header are printed all the same.
int readImageFile(const char* name, int* width, int* height, unsigned char** buffer,
                  std::string& why);
