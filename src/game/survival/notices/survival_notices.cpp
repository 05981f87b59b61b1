/*
 * Runs the night's message line and its two scare timers from one per-frame update. Task progress
 * is checked first, so a message it pushes can come up in the same frame; the current notice is
 * then aged or replaced, and the clock and window are derived from it. The accusations follow
 * because they hold still while that window is open. Publish changes nothing here and copies the
 * resulting state to the HUD, so it shows a frame's changes only when called after that frame's
 * update.
 */
#include "game/survival/notices/survival_notices.h"

#include <algorithm>
#include <charconv>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/log.h"
#include "game/session/game.h"
#include "game/survival/survival_hud.h"
#include "game/survival/media/night_media.h"
#include "game/survival/player/night_player.h"
#include "game/survival/rules/night_rules.h"
#include "game/survival/survival_media.h"
#include "game/survival/tasks/survival_tasks.h"

namespace hv::game {

namespace {

constexpr float kWindowFrom = 3.0f, kWindowTo = 5.0f;
constexpr float kFadeOut = 0.35f;  // s the notice line fades out before its end
constexpr const char* kDoneKey = "pc_survival_task_done";
constexpr const char* kLostKey = "pc_survival_task_lost";

// "n / m" as two integers; false for any other text.
bool ReadCount(std::string_view text, std::int32_t& count, std::int32_t& goal) {
  // Both numbers must fill their side completely: "2 / 5" gives 2 and 5, while "2 / 5 m" fails. A
  // failure may already have written one of the outputs, so the caller has to clear them.
  const std::size_t slash = text.find(" / ");
  if (slash == std::string_view::npos) return false;
  const std::string_view a = text.substr(0, slash), b = text.substr(slash + 3);
  const auto [endA, errorA] = std::from_chars(a.data(), a.data() + a.size(), count);
  const auto [endB, errorB] = std::from_chars(b.data(), b.data() + b.size(), goal);
  return errorA == std::errc() && errorB == std::errc() && endA == a.data() + a.size() &&
         endB == b.data() + b.size();
}

}  // namespace

// The referenced objects must outlive this one. Fear is held by reference too, so each timer step
// sees its current value.
SurvivalNotices::SurvivalNotices(Game& game, NightRulesState& rules, NightPlayerState& player,
                                 const SurvivalTasks& tasks, NightMedia& media, const float& fear,
                                 std::vector<std::string_view>& tickSteps, Calls calls)
    : game_(game),
      rules_(rules),
      player_(player),
      tasks_(tasks),
      media_(media),
      fear_(fear),
      tickSteps_(tickSteps),
      calls_(std::move(calls)) {}

std::uint8_t SurvivalNotices::TaskCode(std::string_view key) {
  struct Row {
    std::string_view key;
    std::uint8_t code;
  };
  static constexpr Row kRows[] = {
      {"pc_survival_task_fuse", 1},        {"pc_survival_omen_blackout", 1},    {"pc_survival_task_radio", 2},
      {"pc_survival_omen_hunt", 3},        {"pc_survival_task_fragments", 3},   {"pc_survival_theme_boss_dark", 3},
      {"pc_survival_theme_boss_final", 3}, {"pc_survival_omen_hell", 4},        {"pc_survival_task_lamps", 4},
      {"pc_survival_task_door", 5},
  };
  for (const Row& row : kRows)
    if (row.key == key) return row.code;
  return 0;
}

std::string SurvivalNotices::AccusationKey(std::int32_t index) {
  return fmt::format("pc_survival_accuse_{:02}", std::clamp(index, 0, kAccusationKeys - 1) + 1);
}

void SurvivalNotices::Reset() {
  queue.clear();
  current = Notice{};
  showing = false;
  elapsed = 0.0f;
  shownNoticeKey.clear();
  shownNoticeText.clear();
  shownNoticeSeconds = 0.0f;
  noticeClock = noticeWindow = -1.0f;
  announcedTaskKey.clear();
  lastProgress = 0;
  endAnnounced = false;
  accusationTimer = kFirstAccusation;
  // No drawn index equals -1, so the first accusation keeps its first draw.
  lastAccusation = -1;
  accusationKey.clear();
  glitchTimer = kFirstGlitch;
}

void SurvivalNotices::Push(std::string key, std::string text, float seconds, std::int32_t code) {
  // The list stops at the code, so the notice's warning flag keeps its default, false.
  queue.push_back({std::move(key), std::move(text), seconds, code});
}

void SurvivalNotices::AnnounceTask(const std::string& key) {
  announcedTaskKey = key;
  lastProgress = 0;
  endAnnounced = false;
}

// ---- every frame

void SurvivalNotices::Update(float dt) {
  // The list holds views, not strings; a literal stays valid however long the entry is kept.
  tickSteps_.push_back("UpdateNotices");
  UpdateTaskProgress();
  UpdateCurrent(dt);
  noticeClock = showing ? elapsed : -1.0f;
  noticeWindow = showing && current.code != 0 && elapsed >= kWindowFrom && elapsed < kWindowTo
                     ? (elapsed - kWindowFrom) * 0.5f
                     : -1.0f;
  UpdateAccusations(dt);
  UpdateGlitches(dt);
}

void SurvivalNotices::UpdateTaskProgress() {
  const SurvivalTasks& tasks = tasks_;
  const std::int32_t done = tasks.shownCount[0], total = tasks.shownCount[1];
  if (!tasks.key.empty() && tasks.key == announcedTaskKey) {
    const bool ended = tasks.doneNotice || tasks.lostNotice;
    // Only a rise is told, and a jump from 1 to 3 gives a single "3 / 5". In the frame the task
    // ends, the end notice takes the place of the last count.
    if (done > lastProgress && total >= 1 && total <= 99 && !ended)
      Push(tasks.key, fmt::format("{} / {}", done, total), kProgressSeconds, 0);
    // The tasks' flags may stay set for many frames; the latch lets the end through once per
    // announcement.
    if (ended && !endAnnounced) {
      // Done and lost in one frame: the task was done.
      Push(tasks.doneNotice ? kDoneKey : kLostKey, {}, kProgressSeconds, 0);
      endAnnounced = true;
    }
  }
  // Stored even when the count falls or the key does not match, so after a drop from 3 to 1 the
  // next 2 is told again.
  lastProgress = done;
}

void SurvivalNotices::UpdateCurrent(float dt) {
  if (showing) {
    elapsed += dt;
    // A 3.5 s notice ends at 3.65 s. Control then falls through, which lets the next one start
    // without an empty frame.
    if (elapsed >= current.seconds + kLinger) showing = false;
  }
  // An open card offer holds back new notices only; the one already showing has been aged above
  // and still ends on time.
  if (showing || queue.empty() || rules_.offerCards != 0) return;
  // The front must be moved out before the pop, which destroys that element.
  current = std::move(queue.front());
  queue.pop_front();
  showing = true;
  elapsed = 0.0f;
  ++noticesShown;
  shownNoticeKey = current.key;
  shownNoticeText = current.text;
  shownNoticeSeconds = current.seconds;
  game_.PlaySoundId(kChime);
  LogInfo("survival: notice {}{}{}", current.key, current.text.empty() ? "" : " ", current.text);
}

bool SurvivalNotices::InCutscene() const { return player_.inDemo || player_.caught || player_.waking; }

void SurvivalNotices::UpdateAccusations(float dt) {
  // While one of these conditions holds, the timer is frozen rather than reset, so the countdown
  // resumes where it stopped.
  if (rules_.wave < 20 || rules_.waveState != WaveState::Fighting || rules_.dead || InCutscene() || noticeWindow >= 0.0f) return;
  // Fear speeds the countdown: at 0.5 the timer loses 1.5 s per second, at 1 it loses 2 s.
  accusationTimer -= dt * (1.0f + fear_);
  if (accusationTimer > 0.0f) return;
  // Higher waves open more of the key list: the first 5 up to wave 49, the first 12 from 50 to
  // 100, and all 20 beyond.
  const std::int32_t c = rules_.wave < 50 ? 5 : rules_.wave <= 100 ? 12 : 20;
  std::int32_t i = static_cast<std::int32_t>(static_cast<float>(c) * rules_.NextRandom()) % c;
  // Never the same accusation twice in a row.
  if (i == lastAccusation) i = (i + static_cast<std::int32_t>(static_cast<float>(c - 1) * rules_.NextRandom()) + 1) % c;
  Accuse(i);
  // The mean wait falls in a line from 150 s at wave 20 to 50 s at wave 100, then drops to 32 s.
  // Wave 60 gives 100 s, which the random factor below spreads over 70 to 130 s before fear
  // shortens it.
  const float h =
      rules_.wave > 100 ? 32.0f : 150.0f - 100.0f * std::clamp(static_cast<float>(rules_.wave - 20) / 80.0f, 0.0f, 1.0f);
  accusationTimer = (0.7f + 0.6f * rules_.NextRandom()) * h;
}

void SurvivalNotices::Accuse(std::int32_t index) {
  const std::int32_t i = std::clamp(index, 0, kAccusationKeys - 1);
  // Recorded here rather than in the timer, so an accusation made by a direct call is not repeated
  // by the next timed one either.
  lastAccusation = i;
  accusationKey = AccusationKey(i);
  ++accusations;
  game_.PlaySoundId(kChime);
  media_.SayVoice(accusationKey, kAccusationVoiceDelay);
  media_.PlayRandomVariant(SoundSetByName("pipeHitSounds"), nullptr, 6.0f, 0.55f);
  // Shakes add up but saturate at 1.
  player_.shake = std::min(player_.shake + 0.35f, 1.0f);
  calls_.addFear(0.12f);
  LogInfo("survival: accusation {}", accusationKey);
}

void SurvivalNotices::UpdateGlitches(float dt) {
  // Unlike accusations, glitches keep counting down through cutscenes and open notice windows.
  if (rules_.wave < 30 || rules_.waveState != WaveState::Fighting || rules_.dead) return;
  glitchTimer -= dt * (1.0f + 1.5f * fear_);
  if (glitchTimer > 0.0f) return;
  // Raising the counter is the whole effect here; Publish hands it to the HUD.
  ++glitches;
  // The mean wait goes from 36 s at wave 30 to 10 s at wave 100 and stays there, so the draws span
  // 21.6 to 50.4 s at first and 6 to 14 s at the end.
  glitchTimer = (0.6f + 0.8f * rules_.NextRandom()) *
                (36.0f - 26.0f * std::clamp(static_cast<float>(rules_.wave - 30) / 70.0f, 0.0f, 1.0f));
}

// ---- what the HUD reads

void SurvivalNotices::Publish(SurvivalHud& hud) const {
  hud.noticesShown = noticesShown;
  hud.shownNoticeKey = shownNoticeKey;
  hud.shownNoticeText = shownNoticeText;
  hud.shownNoticeSeconds = shownNoticeSeconds;
  hud.noticeClock = noticeClock;
  hud.noticeWindow = noticeWindow;
  hud.accusationKey = accusationKey;
  hud.accusations = accusations;
  hud.glitches = glitches;
  // A glitch is a short burst of static bars. The UI takes the first value
  // it sees of this counter without a burst (it may be a count from before
  // it looked), so the counter starts at 1, not 0: the night's first glitch
  // is a change the UI shows.
  hud.requests.shakeCounter = static_cast<std::uint32_t>(glitches) + 1u;

  // The notice line: the notice on screen with its count, fading out over
  // its last moments; nothing between notices or for a warning, which has
  // its own line.
  hud.noticeCount = hud.noticeGoal = 0;
  if (!showing || current.warning) {
    hud.notice.clear();
    hud.noticeTime = -1.0f;
    hud.noticeAlpha = 0.0f;
    hud.taskDone = hud.taskLost = false;
    return;
  }
  hud.notice = current.key;
  hud.noticeTime = elapsed;
  // Full until 0.35 s before the end: a 3.5 s notice starts to fade at 3.3 s and is at half
  // strength at 3.475 s.
  hud.noticeAlpha = std::clamp((current.seconds + kLinger - elapsed) / kFadeOut, 0.0f, 1.0f);
  if (!ReadCount(current.text, hud.noticeCount, hud.noticeGoal)) hud.noticeCount = hud.noticeGoal = 0;
  // Taken from the key on screen, not from the task, so these flags last exactly as long as the
  // end notice shows.
  hud.taskDone = current.key == kDoneKey;
  hud.taskLost = current.key == kLostKey;
}

}  // namespace hv::game
