#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CPUBase.h"

// Step "cjwrite": writes the image of every data item to a numbered file of
// its own, JPEG or PPM by the name (writeImageFile), and passes the item on
// with the image. The number in the file part of the name counts up by one
// after each image (stepFileNumber; a number that runs out of digits starts
// again at zero, a file part without digits is overwritten every time, and
// the directory part never changes).
// Before writing, the image becomes 8-bit RGB: RGB bytes (u_1x8) as they are,
// YUYV16 frames (u_1x16 with "VideoFormat") through the conversion of crgb,
// other 16-bit samples through the grey window "viewer"."window" and
// "viewer"."level" (colour_rows.h).
// Keys: "cjwrite"."name" (default "default0000.jpg"), "cjwrite"."quality"
// (default 75); the block "cjwrite" is required; "viewer"."window" (256) and
// "viewer"."level" (128) are read each on its own. The header passes on
// unchanged. A file that cannot be written is reported on standard error and
// counted as a failure the stream goes on from: the item still passes on, and
// the run ends with a non-zero status. Owns its texture array. One stage thread.
class Cjwrite : public CPUBase {
public:
    ~Cjwrite() override;
    const char* className() override;
    // "[cjwrite] not found" without the block; refuses an unknown
    // "dataFormat" (no "dataFormat" means u_1x8).
    void init(psv& header) override;
    void putData(psv& item) override;

protected:
    // A frame step of u_1x8 and u_1x16 (and u_1x16n) frames.
    FrameIntake frameIntake() const override;

private:
    // The received image as width * height RGB pixels without padding.
    const unsigned char* rgbOf(const cArray& pixels);

    std::unique_ptr<CTextureArray> texture;
    std::vector<unsigned char> converted;
    std::string fileName;
    bool video = false;
    int32_t quality = 75;
    int32_t window = 256;
    int32_t level = 128;
};
