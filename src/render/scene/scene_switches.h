// The scene renderer's environment switches read at start-up and per
// frame: the light depth-bounds test, the bloom chain's first-image height
// and the exposure trace.
#pragma once

namespace hv {

// The light depth-bounds flag: on when the device supports the test and the
// switch is unset (null) or does not begin with '0'.
bool LightDepthBoundsFlag(bool deviceSupports, const char* switchValue);
// The bloom chain's first-image height from HV_BLOOM_ROWS's text (null when
// unset): the decimal value when it parses whole and is above 15, at most
// 270; otherwise 270.
int BloomRowsFrom(const char* value);
// BloomRowsFrom of the process's HV_BLOOM_ROWS, read once.
int BloomRows();

// HV_EV_TRACE is set (read once per process).
bool EvTraceSwitch();

}  // namespace hv
