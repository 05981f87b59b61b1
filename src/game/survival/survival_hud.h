// The survival night's HUD snapshot: filled by the night at the end of
// every tick and copied whole by the game UI, which draws it. Header only,
// so that the UI holds its copy without linking the night.
//
// The first fields are the night's own, in its order; the fields after them
// are read by the HUD drawing and written by the parts of the mode that own
// them (markers, the task notice, the use prompt, the darkness, the vision
// flashes, the fall summary).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

namespace hv::game {

// What the night asks of the game UI beside the snapshot's fields: counters
// that the UI compares with the values it saw last, each change one flash,
// and the dark's count. They survive every HUD reset, so that a reset never
// makes a counter repeat a value the UI has already seen.
struct SurvivalUiRequests {
  // A banner flash of the key's text (two blanks and the extra text after
  // it when that is not empty) held `bannerHold` seconds.
  std::uint32_t bannerCounter = 0;
  std::string bannerKey;
  std::string bannerExtra;
  float bannerHold = 0.0f;
  std::int32_t darkCount = 0;      // the dark's count on screen; 0 while it does not count
  std::uint32_t shakeCounter = 0;  // a short burst of static bars per change: the night's glitches
  std::uint32_t omenCounter = 0;   // one per warning; its word is the snapshot's `omen`
};

// A line of the task notices; its sequence number survives every HUD reset.
struct TaskNoticeLine {
  std::string key;
  std::int32_t sequence = 0;
  std::uint32_t flags = 0;
};

struct SurvivalHud {
  bool shown = false;           // the HUD is drawn
  std::uint8_t waveState = 0;   // the night's WaveState
  std::uint8_t difficulty = 1;  // 0 easy .. 4 insanity
  std::int32_t wave = 0;
  std::int32_t enemiesLeft = 0;  // still to spawn plus standing
  float countdown = 0.0f;        // seconds to the next wave
  float hpFraction = 1.0f;
  float heartRate = 68.0f;  // beats per minute
  float lastBeat = 0.0f;    // alive time of the last beat
  std::array<float, 8> beats{-100.0f, -100.0f, -100.0f, -100.0f, -100.0f, -100.0f, -100.0f, -100.0f};  // oldest first
  float danger = 0.0f;
  float ammoOpacity = 1.0f;
  float labelOpacity = 0.0f;
  float stamina = 1.0f;
  bool winded = false;
  std::uint8_t weapon = 0;
  std::array<bool, 6> owned{};
  std::int32_t clip = 0, magazine = 0, reserve = 0;
  bool reloading = false;
  float reloadProgress = 0.0f;
  float hurtPulse = 0.0f, healFlash = 0.0f;  // 1 on a hit or heal, fading
  float hitDirection = 0.0f;                 // radians, clockwise from straight ahead
  float hitIndicator = 0.0f;
  // The banner (ShowNotice), counted down to 0.
  float bannerTime = 0.0f;
  std::string banner;
  std::int32_t bannerValue = 0;
  // The pickup line, counted down to 0.
  float pickupLineTime = 0.0f;
  std::string pickupLineKey;
  std::int32_t pickupLineValue = 0;
  // The warning (Warn), counted down to 0.
  float omenTime = 0.0f;
  std::string omen;
  std::array<TaskNoticeLine, 3> taskNotices{};
  // The fall.
  bool dead = false, inDemo = false;
  float deadTime = 0.0f;
  bool retryReady = false;
  std::int32_t bestWave = 0;
  float aliveTime = 0.0f;
  std::int32_t cause = -1;
  // The payout.
  std::int32_t payShown = 0, payTotal = 0, payBonusShown = 0;
  std::int32_t mutator = -1;  // the day's mutator; -1 when not a day's night
  // The radio's offer cards.
  std::array<std::uint8_t, 3> offerBoons{};
  std::array<std::uint8_t, 3> offerRanks{};
  std::int32_t offerShown = 0;
  std::int32_t offerTaken = -1;
  float offerTime = 0.0f, takenTime = 0.0f;
  bool daily = false;
  float keptBanner = 0.0f;
  std::int32_t keptBannerWave = 0;
  float pipeLeft = -1.0f;  // the pipe's life 0..1; -1 without a pipe
  std::int32_t flares = 0;
  float fear = 0.0f;
  float burstReady = 1.0f;
  float aim = 0.0f;
  float sightsBlend = 0.0f;
  bool crosshairShown = true;
  float crosshairSpread = 0.0f;
  // Shot feedback: the head flag, the hit marker's time, the kill flag.
  std::uint8_t hitMarkStyle = 0;
  float hitMarkTime = 0.0f;
  std::uint8_t hitMarkKill = 0;
  float nerithHealth = -1.0f;  // the standing Nerith's share; -1 none
  float giantsHealth = -1.0f;  // the standing giants' summed share; -1 none
  bool bossShown = false;
  std::string bossKey;
  glm::mat4 view{1.0f};  // the frame camera's view matrix
  float fov = 0.0f;      // vertical, radians
  glm::vec3 eye{0.0f};

  // ---- read by the HUD drawing, written by the parts that own them
  bool suppressed = false;  // neither the HUD nor the flash noise
  std::int32_t enemiesAlive = 0;  // standing now
  SurvivalUiRequests requests;
  float hitArc = 0.0f;
  float clock = 0.0f;
  bool caught = false;
  // The task notice: its key, seconds it has shown (-1: none), alpha and count.
  std::string notice;
  float noticeTime = -1.0f;
  float noticeAlpha = 0.0f;
  std::int32_t noticeCount = 0;
  std::int32_t noticeGoal = 0;  // 100: a percentage
  bool taskDone = false, taskLost = false;
  // The night's notices as the UI reads them: a new notice (its key, text
  // and seconds) each time `noticesShown` changes, a glitch each time
  // `glitches` changes, the accusation's key each time `accusations`
  // changes. The three counters survive every HUD reset. `noticeClock` is
  // the current notice's age (-1: none); `noticeWindow` 0 and up while a
  // task's notice is between 3 and 5 s up (-1 otherwise).
  std::int32_t noticesShown = 0;
  std::string shownNoticeKey, shownNoticeText;
  float shownNoticeSeconds = 0.0f;
  float noticeClock = -1.0f, noticeWindow = -1.0f;
  std::string accusationKey;
  std::int32_t accusations = 0, glitches = 0;
  std::string usePrompt;
  float useProgress = 0.0f;
  std::vector<glm::vec3> markers;
  bool hasTarget = false;
  glm::vec3 target{0.0f};
  float darkness = 0.0f;
  // The fall's summary.
  std::int32_t kills = 0, headshots = 0, accuracy = 0, score = 0, bestChain = 0;
  float streetTime = 0.0f;
  bool newBest = false;
  // The vision flashes.
  float visionPhase = -1.0f;
  std::int32_t visionItem = 3;
  std::int32_t visionFlash = -1;
  float visionFlashTime = 0.0f;
  glm::vec3 visionTint{1.0f};
  std::int32_t textFlashId = 0;
  float secondIdleTime = 0.0f;
};

}  // namespace hv::game
