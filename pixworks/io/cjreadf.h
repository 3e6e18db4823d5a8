#pragma once

#include "NumberedImageSource.h"

// Step "cjreadf": a numbered sequence of JPEG files, each read whole and
// decoded from memory into a YUYV16 frame (jpeg_yuyv.h; "dataFormat"
// "CPU::u_1x16", "VideoFormat" "YUYV16"), as the capture steps deliver them.
// Shows itself as "Cjread".
class CjreadF : public NumberedImageSource {
public:
    CjreadF();
    const char* className() override;
};
