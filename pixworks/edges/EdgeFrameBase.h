#pragma once

#include <cstdint>
#include <memory>

#include "CPUBase.h"

// What the frames of the edge steps share (EdgeStepFrame, EdgeImageFrame):
// the stream's frames are "dataX" x "dataY" 16-bit samples, and the step's
// own texture, the handle it hands its results on under, is 16-bit whatever
// the header names.
//
// A frame step of u_1x16 (and u_1x16n) frames, named by the step. A set-up
// (init of the step) opens with readFrameHeader, makes the textures with
// makeFrameTextures and ends with finishSetUp, which passes the header on
// once; until a set-up has ended, data items are refused. A header whose
// "dataFormat" is missing, no String or names no known format is marked 1004
// and the step is still set up, for the 16-bit frames that follow.
// Every frame is checked against dataX x dataY u_1x16 before it is
// exchanged or read: a mismatch is an error for that item.
//
// Runs on its stage's thread only; owns its textures.
class EdgeFrameBase : public CPUBase {
protected:
    // `step`: the configuration name.
    explicit EdgeFrameBase(const char* step);

    FrameIntake frameIntake() const override;

    // Reads "dataX" and "dataY" (each at least `minimumSide`, refused naming
    // the key) and whether "VideoFormat" is present, whatever its value;
    // marks the header 1004 as above. The step is not set up from here until
    // finishSetUp.
    void readFrameHeader(psv& header, int minimumSide);
    // New own texture (zero-filled) and spare texture of the frame shape.
    void makeFrameTextures();
    // Ends the set-up and passes the header on.
    void finishSetUp(psv& header);

    // Exchanges the item's frame into the own texture; the item's handle
    // takes the texture's former array. Returns the frame's samples.
    uint16_t* exchangeFrame(psv& item);
    // The samples of the item's own frame, for a step that works in place.
    uint16_t* frameInPlace(psv& item);
    uint32_t ownHandle() const { return textureHandle(*frameTextures); }

    int32_t dataX() const { return frame.width; }
    int32_t dataY() const { return frame.height; }

    std::unique_ptr<CTextureArray> frameTextures;
    std::unique_ptr<CTextureArray> spareTextures;  // made with the frame texture, never used
    bool videoFormat = false;

private:
    const char* step;
    bool setUp = false;
};
