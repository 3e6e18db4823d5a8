/*
 * Sets up the numbered image source with readJpegTiny and YUYV16 frames.
 */
#include "cjreadf.h"

#include "jpeg_yuyv.h"

CjreadF::CjreadF()
    : NumberedImageSource(readJpegTiny, 2, fmt::u_1x16, 1, "CPU::u_1x16", "YUYV16", false) {}

const char* CjreadF::className() { return "Cjread"; }
