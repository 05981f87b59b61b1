// The bundles of the night's parts that the frame's lights, grade and effect
// quads read, filled from the night in one place: the frame loop's
// scene-build hooks, the effects scene's preparation, their tests and
// benchmarks all take them from here. Main thread, once per frame.
#pragma once

#include "game/survival/grade/survival_grade.h"
#include "game/survival/lights/survival_night_lights.h"
#include "game/survival/quads/survival_quads.h"
#include "game/survival/survival_night.h"

namespace hv::game {

inline SurvivalNightLights::Parts LightsPartsOf(const SurvivalNight& n) {
  return {n, n, n, n, n, n, n.taskThings, n.streetLamps, n.litFlares, n.game};
}

inline SurvivalGrade::Parts GradePartsOf(const SurvivalNight& n) {
  return {n, n, n, n.taskThings, n.streetLamps, n, n.game};
}

inline SurvivalQuads::Parts QuadsPartsOf(const SurvivalNight& n) {
  return {n, n, n, n, n, n, n, n, n, n.litFlares, n.game};
}

}  // namespace hv::game
