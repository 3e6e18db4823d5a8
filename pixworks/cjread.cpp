/*
 * Sets up the numbered image source with readImageFile and u_1x8 textures.
 */
#include "cjread.h"

#include "image_file_reader.h"

Cjread::Cjread()
    : NumberedImageSource(readImageFile, 3, fmt::u_1x8, 3, "CPU::u_1x8", nullptr, true) {}

const char* Cjread::className() { return "Cjread"; }
