// Sound-engine scenes for the mix benchmarks and the allocation test, built
// the same way for both:
//   - Busy: 256 voices, half on a mono and half on a stereo 1 kHz PCM media,
//     looping for ever, 3D around the listener with an attenuation whose
//     spread curve is not 0, a low-pass driven by game parameter 0x77 (move
//     it with MoveLowPass), two user sends into aux buses and +300 cents;
//   - Plain: `voices` 2D stereo voices, looping for ever, nothing else.
// After Start the voices have rendered their first block.
#pragma once

#include <cstdint>
#include <memory>

#include "audio/engine/sound_engine.h"

namespace hv::test::audio {

enum class MixScene { Busy, Plain };

std::unique_ptr<hv::audio::SoundEngine> StartMixScene(MixScene scene, std::uint32_t voices);
// Sets the low-pass game parameter to a value that differs for every step.
void MoveLowPass(hv::audio::SoundEngine& engine, std::uint64_t step);

}  // namespace hv::test::audio
