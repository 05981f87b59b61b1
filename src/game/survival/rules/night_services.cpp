// The countdown, the HUD's notices and its warnings.
#include "game/survival/rules/night_services.h"

#include <cmath>
#include <string>

#include "core/log.h"
#include "game/survival/media/night_media.h"
#include "game/survival/notices/survival_notices.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_hud.h"

namespace hv::game {

void NightServices::StartCountdown(float seconds) {
  rules_.countdown = seconds;
  // Rounded up, so a countdown of 2.5 s starts with 3 as its shown number.
  rules_.countdownShown = static_cast<std::int32_t>(std::ceil(seconds));
  // A break keeps its state under the countdown; any other state, Fighting and Fallen included,
  // becomes Countdown.
  if (rules_.waveState != WaveState::Break) rules_.waveState = WaveState::Countdown;
}

void NightServices::ShowNotice(std::string_view key, std::int32_t argument, float seconds) {
  hud_.banner = std::string(key);
  hud_.bannerValue = argument;
  hud_.bannerTime = seconds;
  media_.SayVoice(key, 0.3f);
}

void NightServices::Warn(std::string_view key, float seconds) {
  hud_.omen = std::string(key);
  hud_.omenTime = seconds;
  // Goes up on each call, so the same key warned twice running still leaves a change.
  ++hud_.requests.omenCounter;
  std::uint8_t code = SurvivalNotices::TaskCode(key);
  // A fuse or lamps notice speaks of the wave's own task only.
  if ((code == 1 || code == 4) && rules_.taskKind != code) code = 0;
  notices_.Push(std::string(key), {}, code != 0 ? 6.0f : 5.0f, code);
  // Marks the entry just pushed, so it has to follow Push directly.
  notices_.queue.back().warning = true;
  media_.SayVoice(key, 0.3f);
  LogInfo("survival: warning {}", key);
}

}  // namespace hv::game
