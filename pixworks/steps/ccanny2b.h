#pragma once

#include "EdgeImageFrame.h"

// Step "ccanny2b": replaces every frame by a picture of the line projection
// of the edges in its central disc. `a` is smoothed once and copied into
// `b`, whose two outermost rows and columns become 0; the disc inscribed in
// the central H x H square is resampled onto a 256 x 256 grid, its Canny
// edges projected and scaled to a mean of 64 (disc_resampling), drawn over
// the central square of `b`, which is smoothed three times and written back
// as the low 16 bits of b + 32768, with or without "VideoFormat". The keys
// of "OCV" are read as for ccanny2a and change nothing. In place: the item
// passes on unchanged but for its pixels. Frames need at least 2 columns and
// 2 rows.
class CpuCanny2b : public EdgeImageFrame {
public:
    CpuCanny2b();
    const char* className() override;

protected:
    void processFrame(uint16_t* samples) override;
};
