#pragma once

// The source keys are defined by the configuration library so that start-up
// and the test support need nothing else of the source library.
#include "config/SourceDefaults.h"
