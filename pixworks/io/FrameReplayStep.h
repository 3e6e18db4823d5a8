#pragma once

#include <memory>
#include <string>

#include "CTextureArray.h"
#include "ReplayStep.h"

// The part that "read" and "reads" share: they replay each recorded frame
// into one CPU texture of their own and pass its "handle" on instead of the
// inline pixels. The texture is made from the merged header (dataX, dataY
// required; a missing or unusable "dataFormat" marks the header 1004 and
// gives f_1x32; frames larger than a record can carry are refused); a later
// header of the same frames keeps the texture there is. A
// recorded header in the middle of the file that describes other frames (Int
// dataX, dataY and a usable "dataFormat") has the texture made again when the
// first frame of that shape arrives, so a recording makes the step allocate
// no more than the frames it holds.
// Every item passed on names the same texture; the next frame is read
// straight into the array its handle names by then (a step that keeps a
// frame has exchanged it away). A record cut inside its frame leaves that
// array partly overwritten; no item names it afterwards.
// Owns the texture array.
class FrameReplayStep : public ReplayStep {
protected:
    void startStream(psv& merged) override;
    void restartStream(psv& header) override;
    // The texture's pixel array, while it fits the stream's frames and no
    // recorded header has announced others. After a hand-over the handle
    // names whatever array it received in exchange, which no one else holds.
    cArray* frameTarget() override;

    // The texture's pixel array for a recorded frame `data`, made again first
    // when `data` is the first frame a recorded header announced; a data
    // record before any set-up throws.
    cArray& textureFor(const cArray& data);
    uint32_t texture() const { return textureHandle(*frames); }
    // Moves the frame of `data` into the texture, when it fits (the frame
    // shape's fit rule): the texture's array and `data` exchange their
    // contents, so `data` keeps the texture's former block for the next frame
    // and no pixel is copied. Otherwise returns why not and leaves both alone.
    std::string takeFrame(cArray& data);
    // Passes `record` on naming the texture, its frame in the texture.
    bool passWithTexture(psv& record, int64_t started);

    std::unique_ptr<CTextureArray> frames;

private:
    // Frames announced by a recorded header, not yet made.
    struct Restart {
        bool pending = false;
        FrameShape shape;
    };
    Restart restart;
};
