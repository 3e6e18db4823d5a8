#pragma once

#include <cstdint>

// The streaming parameters of a capture device, in the fields of the platform
// record the capture step was first written against (CAPTUREPARMS). The step
// uses two: the frame period and fYield (capture on a thread of the capture
// layer); a backend fills what its platform knows and leaves the rest 0.
struct CaptureParms {
    uint32_t dwRequestMicroSecPerFrame = 0;
    int32_t fMakeUserHitOKToCapture = 0;
    uint32_t wPercentDropForError = 0;
    int32_t fYield = 0;
    uint32_t dwIndexSize = 0;
    uint32_t wChunkGranularity = 0;
    int32_t fUsingDOSMemory = 0;
    uint32_t wNumVideoRequested = 0;
    int32_t fCaptureAudio = 0;
    uint32_t wNumAudioRequested = 0;
    uint32_t vKeyAbort = 0;
    int32_t fAbortLeftMouse = 0;
    int32_t fAbortRightMouse = 0;
    int32_t fLimitEnabled = 0;
    uint32_t wTimeLimit = 0;
    int32_t fMCIControl = 0;
    int32_t fStepMCIDevice = 0;
    uint32_t dwMCIStartTime = 0;
    uint32_t dwMCIStopTime = 0;
    int32_t fStepCaptureAt2x = 0;
    uint32_t wStepCaptureAverageFrames = 0;
    uint32_t dwAudioBufferSize = 0;
    int32_t fDisableWriteCache = 0;
    uint32_t AVStreamMaster = 0;
};

// Trace lines of the record: the title "BITMAPINFOHEADER", then one line per
// field, in the order above, with the tag "cparms->" + field name.
void printCaptureParms(const CaptureParms& parms);
