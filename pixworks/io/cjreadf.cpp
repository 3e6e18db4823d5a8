/*
 * Sets up the shared numbered source with a JPEG reader and decodeJpegFrame.
 */
#include "cjreadf.h"

#include "jpeg_yuyv.h"

CjreadF::CjreadF()
    : NumberedImageSource(readJpegTiny, fmt::u_1x16, "CPU::u_1x16", "YUYV16", false,
                          decodeJpegFrame) {}

const char* CjreadF::className() { return "Cjread"; }
