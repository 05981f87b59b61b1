// The accessibility (14), VR (12) and crosshair (21) pages: the live effects
// that their row-table entries run once a value is stored. Each reads the
// value it passes on from the settings record, so an entry and its effect
// cannot disagree. Main thread only.
#pragma once

namespace hv {

class PcSettings;

namespace access_effects {

// Row 123: the running game starts or stops its sound captions.
void SoundCaptions(PcSettings& model);
// Row 127: the game's house-sprint switch; switched off in the house, a
// sprint in progress loses its view effects.
void HouseSprint(PcSettings& model);
// Rows 128 and 129: the pads take both toggle modes and release the latch
// of a mode that now needs holding.
void ToggleModes(PcSettings& model);
// Row 131: the support prompts' log line.
void SupportPrompts(PcSettings& model);
// Rows 132 and 133: the pads' gyro mode and sensitivity.
void GyroMode(PcSettings& model);
void GyroSensitivity(PcSettings& model);
// Row 135: the game's field-of-view offset.
void FieldOfView(PcSettings& model);
// Row 116: VR at the next start, logged; the running program is not changed.
void VrMode(PcSettings& model);

}  // namespace access_effects
}  // namespace hv
