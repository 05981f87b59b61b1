// The block loop's pass over the voices: starts, rendering, the ends of stop
// and pause fades, the voice-finished step, and the removal of ended voices.
#include <algorithm>

#include "audio/engine/sound_engine.h"

namespace hv::audio {

// Voices added during the pass (by the voice-finished step of a container,
// say) are visited in the same pass.
void SoundEngine::RunVoicePass(std::uint32_t n) {
  // Ends a stopping voice whose stop fade is over by the block's end.
  const auto endIfStopFadeOver = [this](Voice& v) {
    if (!v.stopping || (v.stopFade.length != 0 && v.stopFade.startFrame + v.stopFade.length > blockEnd_)) return false;
    v.MarkEnding(std::min(blockEnd_, v.stopFade.startFrame + v.stopFade.length));
    FinishVoice(v);
    return true;
  };
  // A pausing voice becomes paused once its pause fade is over by the
  // block's end.
  const auto pauseIfFadeOver = [this](Voice& v) {
    if (v.pausing && (v.pauseFade.length == 0 || v.pauseFade.startFrame + v.pauseFade.length <= blockEnd_)) {
      v.paused = true;
      v.pausing = false;
    }
  };
  for (std::size_t i = 0; i < voices_.size(); ++i) {
    Voice& v = *voices_[i];
    if (v.ending) continue;
    // A paused voice is neither started nor rendered, but a stop fade runs
    // out on time all the same: a stop never waits for a resume.
    if (v.paused && endIfStopFadeOver(v)) continue;
    if (!v.started) {
      if (v.paused || v.startFrame >= blockEnd_) continue;
      v.started = true;
    }
    UpdateVoice(v);
    if (v.ending) {  // killed below the threshold, or a virtual voice that ran out
      FinishVoice(v);
      continue;
    }
    if (v.paused) continue;
    if (v.isVirtual) {
      // Not rendered, but a stop fade runs out on time all the same: a
      // looping voice would otherwise stay until it was audible again. A
      // pause fade ends on time too, so that its clock stops with it.
      if (!endIfStopFadeOver(v)) pauseIfFadeOver(v);
      continue;
    }
    const auto offset = static_cast<std::uint32_t>(v.startFrame > now_ ? v.startFrame - now_ : 0);
    const std::uint32_t wanted = n - std::min(offset, n);
    if (v.source == SourceKind::Motion) {
      const std::uint32_t advanced = AdvanceMotionVoice(v, offset, n);
      if (advanced < wanted) {
        v.MarkEnding(now_ + offset + advanced);
        FinishVoice(v);
        continue;
      }
    } else {
      const std::uint32_t produced = RenderVoice(v, offset, n);
      if (produced < wanted && v.sourceExhausted) {
        v.MarkEnding(now_ + offset + produced);
        FinishVoice(v);
        continue;
      }
    }
    if (endIfStopFadeOver(v)) continue;
    pauseIfFadeOver(v);
  }
  // Voices that ended outside the pass (stops, admission) get their step here.
  for (std::size_t i = 0; i < voices_.size(); ++i)
    if (voices_[i]->ending && !voices_[i]->finished) FinishVoice(*voices_[i]);
}

void SoundEngine::RemoveEnded() {
  std::erase_if(voices_, [](const std::unique_ptr<Voice>& v) { return v->ending && v->finished; });
  RemoveDonePlayers(containerPlayers_, spareContainerPlayers_);
  RemoveDonePlayers(musicPlayers_, spareMusicPlayers_);
}

bool SoundEngine::PlaysOnGameObject(std::uint64_t gameObject) const {
  const auto on = [gameObject](const auto& thing) { return thing->gameObject == gameObject; };
  return std::any_of(voices_.begin(), voices_.end(), on) ||
         std::any_of(containerPlayers_.begin(), containerPlayers_.end(), on) ||
         std::any_of(musicPlayers_.begin(), musicPlayers_.end(), on);
}

}  // namespace hv::audio
