#pragma once

#include "NumberedImageSource.h"

// Step "cjread": a numbered sequence of PPM (P6, P5) or JPEG files as RGB byte
// frames ("dataFormat" "CPU::u_1x8", a texture 3 * width bytes wide). A file
// after the first that cannot be read prints its name, then ends the sequence
// (NumberedImageSource).
class Cjread : public NumberedImageSource {
public:
    Cjread();
    const char* className() override;
};
