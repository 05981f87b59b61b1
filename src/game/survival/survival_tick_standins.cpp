// What the night calls that is not built yet, in its least form: the wake-up
// camera, which counts its calls.
#include "game/survival/survival_night.h"

namespace hv::game {

// The wake-up camera leaves the camera as it is.
void SurvivalNight::WakeCamera(Camera& /*camera*/) { ++wakeCameraCalls; }

}  // namespace hv::game
