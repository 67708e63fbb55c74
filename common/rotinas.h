#pragma once

// The shared free routines in one include: the error log, the text and path routines, the
// internet report and the value choice.
#include "connectivity.h"
#include "errorlog.h"
#include "paths.h"
#include "texts.h"
