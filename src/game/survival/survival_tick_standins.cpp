// The steps of the night's tick that are not built yet, in their least form:
// the studio, the accusations, the lamp's supply, the dark's count, the
// task notices' display and the wake-up camera. Each notes its call in tickSteps; the few whose
// answer the tick needs give the plainest one.
#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "game/animation/pose_math.h"
#include "game/session/game.h"
#include "game/survival/survival_night.h"

namespace hv::game {

void SurvivalNight::StageStudio(std::int32_t /*view*/) { tickSteps.push_back("StageStudio"); }
void SurvivalNight::Accuse(std::int32_t /*choice*/) { tickSteps.push_back("Accuse"); }
void SurvivalNight::UpdateLampSupply() { tickSteps.push_back("UpdateLampSupply"); }
void SurvivalNight::UpdateDarkCount(float /*dt*/) { tickSteps.push_back("UpdateDarkCount"); }
void SurvivalNight::UpdateTaskNotices(float /*dt*/) { tickSteps.push_back("UpdateTaskNotices"); }

}  // namespace hv::game

namespace hv::game {

// The wake-up camera leaves the camera as it is.
void SurvivalNight::WakeCamera(Camera& /*camera*/) { ++wakeCameraCalls; }

}  // namespace hv::game
