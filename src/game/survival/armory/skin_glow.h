// The glow colour of a weapon skin: the colour of a gun's glowing parts, of
// the light near it and of the armory page's colour chips. Skins below mythic
// glow in their fixed colour; the ten mythic skins animate theirs over time.
// A pure function of its arguments, safe from any thread.
#pragma once

#include <glm/vec3.hpp>

namespace hv::game::survival_armory {

// The glow of the skin `skinId` (clamped to 0..63) at `time`, in seconds of
// the caller's running clock (a double, so that the waves keep their pace on
// a clock that has run for days); every channel lies in 0..1.
glm::vec3 SkinGlowAt(int skinId, double time);

}  // namespace hv::game::survival_armory
