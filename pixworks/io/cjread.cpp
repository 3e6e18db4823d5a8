/*
 * Sets up the shared numbered source with readImageFile and RGB bytes.
 */
#include "cjread.h"

#include "image_file_reader.h"

Cjread::Cjread()
    : NumberedImageSource(readImageFile, fmt::u_1x8, "CPU::u_1x8", nullptr, true) {}

const char* Cjread::className() { return "Cjread"; }
