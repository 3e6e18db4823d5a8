// The step-library interface of pixworks, expanded from steps.def: per step
// "create_" + name (a new step carrying its type strings; the caller owns it)
// and "getTypeIn" / "getTypeOut" + name. set_handles comes with the handle
// functions. Nothing else is exported.
#include "c3f.h"
#include "c3t1.h"
#include "cjread.h"
#include "cjreadf.h"
#include "cjwrite.h"
#include "crgb.h"
#include "cyuv.h"
#include "cbuff.h"
#include "ccap.h"
#include "ccap1.h"
#include "cdown1.h"
#include "cdump.h"
#include "cf2u.h"
#include "clast.h"
#include "cpu.h"
#include "cstrip.h"
#include "cu2f.h"
#include "d2h.h"
#include "h2d.h"
#include "mfilt.h"
#include "test.h"
#include "filesaver.h"
#include "read.h"
#include "readd.h"
#include "reads.h"
#include "sender.h"

#define PIX_EXPORT extern "C" __attribute__((visibility("default")))

#define STEP(stepName, StepClass, inType, outType)          \
    PIX_EXPORT cChain* create_##stepName() {                \
        cChain* step = new StepClass;                       \
        step->typeIn = inType;                              \
        step->typeOut = outType;                            \
        return step;                                        \
    }                                                       \
    PIX_EXPORT const char* getTypeIn##stepName() { return inType; } \
    PIX_EXPORT const char* getTypeOut##stepName() { return outType; }
#include "steps.def"
#undef STEP
