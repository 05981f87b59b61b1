// The survival doll's body of our own at the doll model's path: a skinned
// model 1.7 m tall with the named bones the survival poser maps (the waist
// to the head, shoulders, arms, hands, legs, feet and toes, both sides) and
// two fingers of two segments on each hand, at the proportions of the
// synthetic player's body (support/anim/player_body.h), so that the player's
// walk fits it as it is retargeted. The hit capsules' bones are among them.
// Written with WriteSkinRig; no GoogleTest calls (the synthetic game tool
// links this).
#pragma once

#include "support/vfs/synthetic_nerith.h"

namespace hv::test {

inline constexpr char kSyntheticDollPath[] = "/Assets/qorv/chara/dol/Scenes/dol0_main0_def.fmdl";

// The doll, material "doll_body": a box along each bone segment, bound to the
// segment's parent bone, and a box for the head, its vertices dark grey.
SkinRig SyntheticDollRig();

}  // namespace hv::test
