#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CPUBase.h"
#include "cArray.h"
#include "file_sequence.h"
#include "frame_read_ahead.h"

// The frame of the source steps that read a numbered sequence of image files
// (cjread, cjreadf), one image per call, reading one image ahead so that the
// end is known one call early. States: before the first header (a data item is
// refused), then from each header: an image pending, or none (the next call
// ends the stream by leaving "eventType" 1003 in the stage's item and passing
// nothing on).
//
// init reads the block "load" (FileSequence), reads the first file, refuses
// the set-up when it cannot be read (naming the file and the reason), makes
// the texture of the first image's size and passes on a deep copy of the
// header that declares "dataX", "dataY", "dataFormat" and, when the step
// makes video frames, "VideoFormat".
// putData moves the pending image into the texture, reads the next file and
// passes on a deep copy of the stage's item with "handle" and "filename" (the
// emitted image's name) declared; an item that already holds either throws
// "[%s] already found". A next file that does not exist ends the sequence.
// One that exists but cannot be read, or holds an image of another size than
// the first, is a failure: one trace line names the file and the reason, the
// sequence ends after the image before it and the failure is counted
// (goOnAfterFailure), so the run ends non-zero.
// Owns its texture array and the pending image. One stage thread.
class NumberedImageSource : public CPUBase {
public:
    ~NumberedImageSource() override;
    void init(psv& header) override;
    void putData(psv& item) override;

    // Reads an image file into a new[] buffer the caller owns; 1 on success,
    // 0 (out-parameters untouched, the reason in `why`, nothing printed)
    // otherwise.
    using ImageReader = int (*)(const char* name, int* width, int* height, unsigned char** buffer,
                                std::string& why);
    // Decodes a file's bytes into a frame of exactly width x height pixels
    // (the texture's bytes); false, printing nothing, on anything else (the
    // ImageReader then reads the file for the outcome).
    using FrameDecoder = FrameReadAhead::FrameDecoder;

protected:
    // The reader's buffer holds frames of `textureMode` (FrameShape), rows
    // one after another without padding. With `traceFailedRead` a next file
    // that cannot be read prints its name as a trace line first. With a
    // `frameDecoder` the files after the first are read whole and decoded
    // into an array of the texture's shape that then takes the texture's
    // place (no copy, no allocation per file), and the files after the
    // pending one are decoded ahead (FrameReadAhead).
    NumberedImageSource(ImageReader reader, eMode textureMode, const char* dataFormat,
                        const char* videoFormat, bool traceFailedRead,
                        FrameDecoder frameDecoder = nullptr);

private:
    // An image read ahead: in `bytes`, or in `frameBytes` when inFrame.
    struct PendingImage {
        int width = 0;
        int height = 0;
        std::unique_ptr<unsigned char[]> bytes;
        bool inFrame = false;
        std::string name;
        bool held() const { return bytes != nullptr || inFrame; }
    };

    // Reads the current file of the sequence into `pending`; false, with the
    // reason in `why`, when it cannot be read.
    bool readCurrent(std::string& why);
    // Whether files after the first are decoded straight into frames.
    bool decodesIntoFrames() const;
    // The frame decoder's try at the current file, into `frameBytes`.
    bool readCurrentIntoFrame();
    // Starts decoding the files after the pending image's ahead.
    void readAheadOfPending();
    // Reads the next file after an image was emitted; a file that exists but
    // cannot be read or has another size than the stream throws the failure.
    void readNext();
    void copyPendingToTexture();

    ImageReader reader;
    FrameDecoder frameDecoder;
    eMode textureMode;
    const char* dataFormat;
    const char* videoFormat;
    bool traceFailedRead;

    FileSequence sequence;
    PendingImage pending;
    cArray frameBytes;                    // the frame decoder's target, of the texture's shape
    std::vector<unsigned char> fileBytes;  // the frame decoder's file buffer
    std::unique_ptr<CTextureArray> texture;
    FrameReadAhead readAhead;
};
