/*
 * Prints a capture parameter record as trace lines, one macro use per field; a field added to the
 * struct needs its own line here.
 */
#include "CaptureParms.h"

#include <string>

#include "trace_line.h"

// Takes the value and the tag from one field name, so the two cannot disagree: with fYield at 1
// the value is "1" and the tag "cparms->fYield". It expects a variable called parms in scope.
#define CAPTURE_PARMS_LINE(field) trace_line(std::to_string(parms.field), "cparms->" #field)

void printCaptureParms(const CaptureParms& parms) {
    trace_text("BITMAPINFOHEADER");
    CAPTURE_PARMS_LINE(dwRequestMicroSecPerFrame);
    CAPTURE_PARMS_LINE(fMakeUserHitOKToCapture);
    CAPTURE_PARMS_LINE(wPercentDropForError);
    CAPTURE_PARMS_LINE(fYield);
    CAPTURE_PARMS_LINE(dwIndexSize);
    CAPTURE_PARMS_LINE(wChunkGranularity);
    CAPTURE_PARMS_LINE(fUsingDOSMemory);
    CAPTURE_PARMS_LINE(wNumVideoRequested);
    CAPTURE_PARMS_LINE(fCaptureAudio);
    CAPTURE_PARMS_LINE(wNumAudioRequested);
    CAPTURE_PARMS_LINE(vKeyAbort);
    CAPTURE_PARMS_LINE(fAbortLeftMouse);
    CAPTURE_PARMS_LINE(fAbortRightMouse);
    CAPTURE_PARMS_LINE(fLimitEnabled);
    CAPTURE_PARMS_LINE(wTimeLimit);
    CAPTURE_PARMS_LINE(fMCIControl);
    CAPTURE_PARMS_LINE(fStepMCIDevice);
    CAPTURE_PARMS_LINE(dwMCIStartTime);
    CAPTURE_PARMS_LINE(dwMCIStopTime);
    CAPTURE_PARMS_LINE(fStepCaptureAt2x);
    CAPTURE_PARMS_LINE(wStepCaptureAverageFrames);
    CAPTURE_PARMS_LINE(dwAudioBufferSize);
    CAPTURE_PARMS_LINE(fDisableWriteCache);
    CAPTURE_PARMS_LINE(AVStreamMaster);
}

#undef CAPTURE_PARMS_LINE
