// The input check's switch for AMD's denoiser: HV_FSR_RR_INPUT_CHECK
// starting with "2" makes the ray-regeneration input check still call FSR
// Ray Regeneration (a context is made and the probe goes on past the vendor
// check). The scene renderer's pass and the DirectX 12 FSR backend read it
// through this one function, so both see the same answer.
#pragma once

namespace hv {

// Read at the first call of the process; later calls repeat that answer.
// Thread-safe.
bool AmdInferenceSwitch();
// Tests: the next call reads the environment again.
void ResetAmdInferenceSwitch();

}  // namespace hv
