#pragma once

#include <memory>
#include <string>

#include "CPUBase.h"
#include "file_sequence.h"

// The frame of the source steps that read a numbered sequence of image files
// (cjread, cjreadf), one image per call, reading one image ahead so that the
// end is known one call early. States: before the first header (a data item is
// refused), then from each header: an image pending, or none (the next call
// ends the stream by leaving "eventType" 1003 in the stage's item and passing
// nothing on).
//
// init reads the block "load" (FileSequence), reads the first file, refuses
// the set-up when it cannot be read, makes the texture of the first image's
// size and passes on a deep copy of the header that declares "dataX", "dataY",
// "dataFormat" and, when the step makes video frames, "VideoFormat".
// putData copies the pending image into the texture, reads the next file and
// passes on a deep copy of the stage's item with "handle" and "filename" (the
// emitted image's name) declared; an item that already holds either throws
// "[%s] already found". A later image of another size than the first ends
// the sequence after the image before it, with a message.
// Owns its texture array and the pending image. One stage thread.
class NumberedImageSource : public CPUBase {
public:
    ~NumberedImageSource() override;
    void init(psv& header) override;
    void putData(psv& item) override;

    // Reads an image file into a new[] buffer the caller owns; 1 on success,
    // 0 (out-parameters untouched) otherwise.
    using ImageReader = int (*)(const char* name, int* width, int* height, unsigned char** buffer);

protected:
    // The reader's buffer holds frames of `textureMode` (FrameShape), rows
    // one after another without padding.
    NumberedImageSource(ImageReader reader, eMode textureMode, const char* dataFormat, const char* videoFormat,
                        bool traceUnreadable);

private:
    struct PendingImage {
        int width = 0;
        int height = 0;
        std::unique_ptr<unsigned char[]> bytes;
        std::string name;
    };

    // Reads the current file of the sequence into `pending`; false when it
    // cannot be read.
    bool readCurrent();
    // Reads the next file after an image was emitted; drops it when it has
    // another size than the stream.
    void readNext();
    void copyPendingToTexture();

    ImageReader reader;
    eMode textureMode;
    const char* dataFormat;
    const char* videoFormat;
    bool traceUnreadable;

    FileSequence sequence;
    PendingImage pending;
    std::unique_ptr<CTextureArray> texture;
};
