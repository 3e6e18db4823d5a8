#pragma once

#include <fstream>
#include <memory>
#include <string>

#include "CPUBase.h"

// Step "cdump": appends row "dump"."row" of every frame, as raw bytes in
// memory order (the array's row: width * element size bytes), to the file
// "dump"."name", and passes every item on unchanged. init creates or truncates
// the file (a second header naming the open file keeps appending to it);
// flush closes it. The row must lie inside the frame. A frame step of any
// format: an item without a frame passes unchanged. Format V1.
// Errors of its own work on an item (no pixels, a frame that does not match the
// stream, a failed write) are printed as a trace line and drop that item;
// errors of later steps pass through. Does not count its time.
// Owns the file stream.
class CPUDump : public CPUBase {
public:
    ~CPUDump() override;
    const char* className() override;
    // "[%s] not found" for "dump", "row", "name" or "numberOfViews"; refuses a
    // row outside the frame and a file that cannot be opened.
    void init(psv& header) override;
    void putData(psv& item) override;
    // Closes the file (a failed close is printed), then the common flush.
    void flush(psv& end) override;

protected:
    FrameIntake frameIntake() const override;

private:
    void open(const std::string& newPath);
    void close();

    std::unique_ptr<std::ofstream> file;
    std::string path;
    int32_t row = 0;
    bool setUp = false;
};
