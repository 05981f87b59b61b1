// The core tests' log capture is the common one.
#pragma once

#include "support/common/log_capture.h"
