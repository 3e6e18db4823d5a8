#pragma once

// The typed data model in one include: values, handles, structs, arrays,
// byte streams and the failure formatter.
#include "BIO.h"
#include "BIOfs.h"
#include "align_allock.h"
#include "cArray.h"
#include "cNameSpace.h"
#include "cNameSpaceArray.h"
#include "cNameType.h"
#include "eType.h"
#include "err.h"
#include "psv.h"
#include "record_limits.h"
#include "sharp.h"
#include "varitype.h"
