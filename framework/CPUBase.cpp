#include "CPUBase.h"

const char* CPUBase::className() { return "CPUBase"; }
