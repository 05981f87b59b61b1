// The night's small services that many steps call: the countdown to the next
// wave, the HUD's notice and its warning. Owns nothing; writes the rules'
// countdown and wave state, the HUD's banner and omen and the notices'
// queue, and says the notices' voice lines through the media. SurvivalNight
// inherits it: the waves, the director, the acts, the night's set-up and the
// folder parts through the night call it.
//
// Threads: main thread only (the game's tick and frame); no locks.
#pragma once

#include <cstdint>
#include <string_view>

namespace hv::game {

class NightMedia;
class SurvivalNotices;
struct NightRulesState;
struct SurvivalHud;

class NightServices {
 public:
  // Keeps the references; reads none of them until a call.
  NightServices(NightRulesState& rules, SurvivalHud& hud, SurvivalNotices& notices, NightMedia& media)
      : rules_(rules), hud_(hud), notices_(notices), media_(media) {}
  NightServices(const NightServices&) = delete;
  NightServices& operator=(const NightServices&) = delete;

  // The countdown to the next wave; a break stays a break.
  void StartCountdown(float seconds);
  // The HUD's notice; its voice line is said when one exists.
  void ShowNotice(std::string_view key, std::int32_t argument, float seconds);
  // The HUD's warning, pushed as a notice with the key's task code (a fuse
  // or lamps code only while the wave's task is that kind) and logged.
  void Warn(std::string_view key, float seconds);

 private:
  NightRulesState& rules_;
  SurvivalHud& hud_;
  SurvivalNotices& notices_;
  NightMedia& media_;
};

}  // namespace hv::game
