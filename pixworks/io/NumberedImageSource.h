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
// the set-up when it cannot be read (naming the file and the reason), makes
// the texture of the first image's size and passes on a deep copy of the
// header that declares "dataX", "dataY", "dataFormat" and, when the step
// makes video frames, "VideoFormat".
// putData copies the pending image into the texture, reads the next file and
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

protected:
    // The reader's buffer holds frames of `textureMode` (FrameShape), rows
    // one after another without padding. With `traceFailedRead` a next file
    // that cannot be read prints its name as a trace line first.
    NumberedImageSource(ImageReader reader, eMode textureMode, const char* dataFormat,
                        const char* videoFormat, bool traceFailedRead);

private:
    struct PendingImage {
        int width = 0;
        int height = 0;
        std::unique_ptr<unsigned char[]> bytes;
        std::string name;
    };

    // Reads the current file of the sequence into `pending`; false, with the
    // reason in `why`, when it cannot be read.
    bool readCurrent(std::string& why);
    // Reads the next file after an image was emitted; a file that exists but
    // cannot be read or has another size than the stream throws the failure.
    void readNext();
    void copyPendingToTexture();

    ImageReader reader;
    eMode textureMode;
    const char* dataFormat;
    const char* videoFormat;
    bool traceFailedRead;

    FileSequence sequence;
    PendingImage pending;
    std::unique_ptr<CTextureArray> texture;
};
