// The synthetic game's effects for the HV_VFX_TEST runs that look for effects
// in a rendered picture, with the white effect texture they draw with. Our
// own test content, written by VfxWriter.
#pragma once

#include "support/vfs/synthetic_game.h"

namespace hv::test {

// An additive sprite, 0.5 wide and high, of one endless white particle at
// the effect's place, drawn with kWhiteEffectTexture.
inline constexpr char kWhiteSpriteEffectPath[] = "/Assets/qorv/effect/vfx_data/fx/synthetic_white_sprite.vfx";
// The same sprite naming a texture the game does not have.
inline constexpr char kUntexturedSpriteEffectPath[] = "/Assets/qorv/effect/vfx_data/fx/synthetic_untextured.vfx";
// The white sprite with a sound call of the phone's ring (kPhoneEventName),
// stopped by a fade of 0.2 s over curve 4: the synthetic cutscene's
// effect with a sound.
inline constexpr char kRingingSpriteEffectPath[] = "/Assets/qorv/effect/vfx_data/fx/synthetic_ringing_sprite.vfx";
inline constexpr float kRingingSpriteFadeSeconds = 0.2f;
// One endless point-light particle of 400 lumen and 3 units' range.
inline constexpr char kPointLampEffectPath[] = "/Assets/qorv/effect/vfx_data/fx/synthetic_lamp.vfx";
// A 2 x 2 uncompressed white texture in texture.qar.
inline constexpr char kWhiteEffectTexture[] = "/Assets/qorv/effect/vfx_pic/synthetic/synthetic_white.ftex";
inline constexpr char kMissingEffectTexture[] = "/Assets/qorv/effect/vfx_pic/synthetic/synthetic_missing.ftex";

// Adds the four effects and the white texture.
void AddSyntheticEffects(SyntheticGame& game);

}  // namespace hv::test
