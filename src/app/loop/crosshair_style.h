// The survival crosshair's drawing style from the hv.ini crosshair keys:
// every number clamped to its range and turned into drawing units, so that
// a hand-edited hv.ini never yields a crosshair that cannot be seen or used.
//
// Pure; any thread.
#pragma once

#include "settings/settings.h"
#include "ui/crosshair/crosshair.h"

namespace hv {

// shape and colour 0..6; length 1..20; thickness 1..10 in half units (0.5
// to 5.0); gap 0..20; opacity 1..10 in tenths (0.1 to 1.0); the switches
// as they are.
ui::CrosshairStyle CrosshairStyleFromSettings(const Settings& settings);

}  // namespace hv
