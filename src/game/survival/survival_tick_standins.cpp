// What the night calls that is not built yet, in its least form: the task's
// studio view, which notes its call in tickSteps, and the wake-up camera,
// which counts its calls.
#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::StageStudio(std::int32_t /*view*/) { tickSteps.push_back("StageStudio"); }

}  // namespace hv::game

namespace hv::game {

// The wake-up camera leaves the camera as it is.
void SurvivalNight::WakeCamera(Camera& /*camera*/) { ++wakeCameraCalls; }

}  // namespace hv::game
