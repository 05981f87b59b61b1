// The Game+ intercom: from tier 2 the hallway's monitor replaces two wall
// pictures; walking into its light area rings it on the passes its seeded
// roll picks, and 2.6 s after the chime its screen sputters on, glows and
// fades. It crackles as a tell before the ghost's herald and on the loop
// before her chase. Every sound is synthesised from the event's seed and
// handed to the game audio as a WAV file, so a run replays the same.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/matrix.hpp>

#include "core/log.h"
#include "game/date/date_wave.h"
#include "game/scripts/nazo.h"
#include "game/scripts/random_seed.h"
#include "game/session/floor_progress.h"
#include "game/session/game.h"
#include "game/session/game_steps.h"
#include "game/synth/synth_sounds.h"
#include "render/models/model_cache.h"
#include "render/scene/scene_lighting.h"

namespace hv::game {

namespace {

// Runs the intercom as a small state machine: phase 0 is idle, 1 the chime, 2 the lit screen, 3 a
// crackle. UpdateGamePlusIntercom advances it by dt, keeps one site per loaded stage and decides
// when an event begins. Events begin through StartIntercomEvent, which first stops a running one,
// so a single phase, envelope and site are enough. In phases 2 and 3 the envelope gives the glow;
// IntercomLight and CollectIntercomDraws just read that glow. SintercomCommand starts the same
// events or changes how the ring is decided.
constexpr int kIntercomTier = 2;
constexpr int kPlayStep = 15;
constexpr float kChimeToLit = 2.6f;
constexpr float kCrackleTail = 0.3f;
constexpr float kStopFade = 0.15f;
// At or below this glow neither the screen's light nor its lit model is handed out, so the faint
// tail of a curve costs nothing to render.
constexpr float kGlowFloor = 0.002f;
constexpr float kHeraldTellSeconds = 4.0f;
constexpr std::uint32_t kSeedSalt = 7183;
constexpr std::uint64_t kIntercomDrawTag = 0x494E54434F4D0000ull;  // "INTCOM" in the six high bytes
constexpr std::uint32_t kChimeCaption = 0xA39B3DC6u;
constexpr std::uint32_t kHumCaption = 0xFD77BF98u;
constexpr std::uint32_t kCrackleCaption = 0xB229B621u;
constexpr std::string_view kRoutingEvent = "Play_sfx_door_open_01";
constexpr std::string_view kMonitor = "qorvsb_mntr001_0000";
constexpr std::string_view kPictures[] = {"qorvsb_pctr001_vrtn003_0007", "qorvsb_hous001_pict015_0000"};
constexpr std::string_view kLightArea = "LA_SL_monitor";
constexpr std::string_view kLitModel = "/Assets/qorv/environ/object/qorvsb/monitor/qorvsb_mntr001/scenes/qorvsb_mntr001_vrtn001.fmdl";
// In the monitor model's space: the screen, and its light 0.03 in front of it.
constexpr glm::vec4 kScreenPoint{1.5f, 1.6037f, -13.127f, 1.0f};
constexpr glm::vec4 kScreenLight{1.5f, 1.6037f, -13.157f, 1.0f};

const char* IntercomPhaseName(int phase) {
  switch (phase) {
    case 1: return "chime";
    case 2: return "lit";
    case 3: return "crackle";
    default: return "idle";
  }
}

glm::vec3 ScreenPointOf(const glm::mat4& monitor) { return glm::vec3(monitor * kScreenPoint); }

// The inverse brings the point into the area's own space, where the box runs from -1 to 1 on each
// axis. The matrix must be invertible, so callers test hasLightArea first.
bool InsideLightArea(const glm::mat4& area, const glm::vec3& point) {
  const glm::vec3 q(glm::inverse(area) * glm::vec4(point, 1.0f));
  return std::abs(q.x) <= 1.0f && std::abs(q.y) <= 1.0f && std::abs(q.z) <= 1.0f;
}

// A decimal integer read as a signed 32-bit number, values beyond its range
// saturated; text that is no number reads 0.
std::int32_t SaturatedInt32(const char* text) {
  // Text after the digits is ignored, so "12abc" reads 12. The value is clamped before the
  // narrowing cast: 3000000000 becomes 2147483647 instead of wrapping to a negative number.
  const long long v = std::strtoll(text, nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long long>(v, std::numeric_limits<std::int32_t>::min(),
                                                         std::numeric_limits<std::int32_t>::max()));
}

// The content travels with the entity because the world transform has to be asked of the data set
// that holds it. Both pointers are borrowed from the stage, and both are null when nothing was
// found.
struct FoundEntity {
  const StageContent* content = nullptr;
  const zelk2::Entity* entity = nullptr;
};

// Contents without a data set are skipped, and the first content that knows the name wins.
FoundEntity FindStageEntity(const Stage& stage, std::string_view name) {
  for (const std::unique_ptr<StageContent>& content : stage.contents) {
    if (!content || !content->dataSet) continue;
    if (const zelk2::Entity* e = content->dataSet->FindEntity(name)) return {content.get(), e};
  }
  return {};
}

// Shows (or hides again) the monitor of `stage` and fills the site from it;
// false, with nothing changed, when no entity file of the stage has it.
bool ShowIntercomMonitor(Game& game, Stage& stage, bool show, Game::IntercomSite& site) {
  const FoundEntity monitor = FindStageEntity(stage, kMonitor);
  if (monitor.entity == nullptr) return false;
  // A picture the stage does not have is left out; the monitor alone decides whether the swap
  // takes place.
  std::vector<const zelk2::Entity*> pictures;
  for (std::string_view name : kPictures)
    if (const FoundEntity p = FindStageEntity(stage, name); p.entity != nullptr) pictures.push_back(p.entity);
  if (show) {
    stage.EntitySwitches(monitor.entity).visible = true;
    for (const zelk2::Entity* p : pictures) stage.EntitySwitches(p).visible = false;
  } else {
    // Back to the switches their own "flags" give.
    stage.switches.erase(monitor.entity);
    for (const zelk2::Entity* p : pictures) stage.switches.erase(p);
    stage.EntitySwitches(monitor.entity);
    for (const zelk2::Entity* p : pictures) stage.EntitySwitches(p);
  }
  site.monitor = stage.placement * monitor.content->dataSet->WorldTransform(*monitor.entity);
  site.hasLightArea = false;
  site.lightArea = glm::mat4(1.0f);
  if (const FoundEntity area = FindStageEntity(stage, kLightArea); area.entity != nullptr) {
    // Halving the scale fits the entity's unit cube to the -1 to 1 test of InsideLightArea. An
    // area scaled to 4 m gets a matrix scale of 2, so points up to 2 m from its centre are inside.
    site.lightArea = glm::scale(stage.placement * area.content->dataSet->WorldTransform(*area.entity), glm::vec3(0.5f));
    // An area flattened to no volume has no inverse, so it counts as absent.
    site.hasLightArea = std::abs(glm::determinant(glm::mat3(site.lightArea))) > 1e-9f;
  }
  // CollectDraws rebuilds its cached stage draws when this revision changes. Without the step the
  // old picture would stay on the wall and the monitor would stay unseen.
  if (game.stages) ++game.stages->switchRevision;
  const glm::vec3 p = ScreenPointOf(site.monitor);
  LogInfo("game+: intercom {} in {} ({}), screen at ({:.2f} {:.2f} {:.2f}){}",
          show ? "shown, painting hidden" : "hidden, painting back", stage.label,
          game.floors ? game.floors->CurrentFloorName() : std::string(), p.x, p.y, p.z,
          site.hasLightArea ? "" : ", no light area");
  return true;
}

}  // namespace

// The mark is set before the variable is looked up, so an unset one is not asked for again. Gains
// are in the order chime, hum, crackle.
void Game::ReadIntercomGains() {
  if (intercom.gainsRead) return;
  intercom.gainsRead = true;
  const char* text = std::getenv("HV_INTERCOM_GAIN");
  if (text == nullptr) return;
  float g[3] = {intercom.gains[0], intercom.gains[1], intercom.gains[2]};
  // A short list changes just its leading gains: "0.5,0.8" leaves the third as it was. Empty text
  // gives a negative count, and the loop below does nothing.
  const int n = std::sscanf(text, "%f,%f,%f", &g[0], &g[1], &g[2]);
  for (int i = 0; i < n && i < 3; ++i) intercom.gains[static_cast<std::size_t>(i)] = g[i];
}

// A failed load leaves the flag false, so the next event tries again.
void Game::RequestIntercomModel() {
  intercom.litModelLoaded = models != nullptr && models->Get(kLitModel) != nullptr;
}

// Returns 0 without audio, the same value IsSoundPlaying takes as nothing playing.
PlayingId Game::PlayIntercomSound(const NerithDatePcm& pcm, const glm::vec3& at) {
  if (audio_ == nullptr) return 0;
  return audio_->PlayWavAs(WriteWave(pcm), kRoutingEvent, &at);
}

// With lightAreaTest the first site whose area holds the player is returned; otherwise it is the
// one with the nearest screen. Null means no active stage has a fitting monitor. The pointer leads
// into intercom.sites, so it must not be kept once sites are added or erased.
const Game::IntercomSite* Game::PickIntercom(bool lightAreaTest) const {
  if (!stages || !player) return nullptr;
  // The test point is raised 0.5 above the body's position.
  const glm::vec3 q = player->body.position + glm::vec3(0.0f, 0.5f, 0.0f);
  const IntercomSite* best = nullptr;
  float bestDistance = 1e30f;
  for (const IntercomSite& site : intercom.sites) {
    const Stage* stage = stages->FindStageById(static_cast<std::uint32_t>(site.stageId));
    if (stage == nullptr || !stage->active || !site.found) continue;
    if (lightAreaTest) {
      if (site.hasLightArea && InsideLightArea(site.lightArea, q)) return &site;
      continue;
    }
    const float d = glm::distance(ScreenPointOf(site.monitor), q);
    if (d < bestDistance) {
      bestDistance = d;
      best = &site;
    }
  }
  return best;
}

int Game::CountActiveIntercoms() const {
  if (!stages) return 0;
  int n = 0;
  for (const IntercomSite& site : intercom.sites) {
    const Stage* stage = stages->FindStageById(static_cast<std::uint32_t>(site.stageId));
    if (site.found && stage != nullptr && stage->active) ++n;
  }
  return n;
}

// Does nothing when idle, so callers need not check the phase. Dropping ringAfter keeps a ring
// queued behind a cut-off tell from sounding later, and since rang stays set the loop does not
// ring again by itself.
void Game::StopIntercomEvent(std::string_view reason) {
  if (intercom.phase == 0) return;
  StopSound(intercom.chime, kStopFade);
  StopSound(intercom.hum, kStopFade);
  StopSound(intercom.crackle, kStopFade);
  LogInfo("game+: intercom stops in its {} ({}, frame {})", IntercomPhaseName(intercom.phase), reason, tickCount);
  intercom.phase = 0;
  intercom.glow = 0.0f;
  intercom.ringAfter = false;
}

// Kind 1 starts the chime, which later turns into phase 2; callers pass 3 for a crackle, which
// glows at once. Captions are posted even without audio.
void Game::StartIntercomEvent(int kind, const IntercomSite& chosen, std::string_view reason) {
  const IntercomSite site = chosen;  // `chosen` may be the event's own copy
  StopIntercomEvent("a new one starts");
  IntercomState& ic = intercom;
  ic.phase = kind;
  ic.time = 0.0f;
  ic.site = site;
  // Mixing the session seed with the tick gives events of one session different sounds, while the
  // same seed and tick give the same event again.
  ic.eventSeed = audio::MixSeed(ic.seed, static_cast<std::uint32_t>(tickCount));
  ic.glow = 0.0f;
  if (!ic.litModelLoaded) RequestIntercomModel();
  ic.screenPoint = ScreenPointOf(site.monitor);
  // The ear height serves the logged distance alone; the sound is placed at the screen.
  const glm::vec3 ear = player ? player->body.position + glm::vec3(0.0f, 1.5f, 0.0f) : glm::vec3(0.0f);
  const float distance = glm::distance(ear, ic.screenPoint);
  const std::string floor = floors ? floors->CurrentFloorName() : std::string();
  const std::int32_t pass = floors ? floors->loop : 0;
  const SoundPlace place{ic.screenPoint.x, ic.screenPoint.y, ic.screenPoint.z, true};
  ReadIntercomGains();
  if (kind == 1) {
    // The light curve is made with the chime although it is first evaluated in phase 2, so its
    // length can already be logged here.
    ic.envelope = audio::MakeRingCurve(ic.eventSeed, &ic.litSeconds);
    if (audio_) ic.chime = PlayIntercomSound(audio::SynthesizeChime(ic.gains[0]), ic.screenPoint);
    LogInfo("game+: intercom rings ({}; {} pass {}, frame {}), {:.1f} m from the player, lit for {:.1f} s", reason, floor,
            pass, tickCount, distance, ic.litSeconds);
    soundCaptions.Post(kChimeCaption, place);
  } else {
    ic.envelope = audio::MakeCrackleCurve(ic.eventSeed);
    if (audio_)
      ic.crackle = PlayIntercomSound(audio::SynthesizeStatic(ic.envelope, ic.eventSeed, ic.gains[2]), ic.screenPoint);
    LogInfo("game+: intercom crackles ({}; {} pass {}, frame {}), {:.1f} m from the player", reason, floor, pass,
            tickCount, distance);
    soundCaptions.Post(kCrackleCaption, place);
  }
}

// The order of the steps matters: sites are brought up to date before the tier check, the per-loop
// flags are reset before they are tested, and triggers come before the running event, so an event
// begun in this tick also advances in it.
void Game::UpdateGamePlusIntercom(float dt) {
  IntercomState& ic = intercom;
  const int tier = GamePlusTier();

  // 1. The seed, once per session.
  if (ic.seed == 0) {
    const char* seedText = std::getenv("HV_INTERCOM_SEED");
    std::uint32_t s = 0;
    if (seedText != nullptr && *seedText != '\0') {
      s = static_cast<std::uint32_t>(SaturatedInt32(seedText));
    } else {
      const std::uint32_t base = config.seed != 0 ? config.seed : static_cast<std::uint32_t>(NextSeed());
      s = audio::MixSeed(base, kSeedSalt);
    }
    // Zero marks a seed not yet chosen, so a computed 0 is stored as 1; otherwise the seed would
    // be picked anew on the next tick.
    ic.seed = s != 0 ? s : 1u;
    if (const char* ring = std::getenv("HV_INTERCOM_RING"); ring != nullptr && *ring != '\0')
      ic.ringMode = std::strtol(ring, nullptr, 10) != 0 ? 1 : 0;
  }

  // 2. The sites of the loaded stages.
  if (stages) {
    // Collects the ids seen in this tick, against which the sites are pruned below.
    std::vector<std::uint32_t> loaded;
    stages->ForEachStage(
        [&](Stage& stage) {
          loaded.push_back(stage.id);
          const auto it = std::find_if(ic.sites.begin(), ic.sites.end(), [&](const IntercomSite& s) {
            return s.stageId == static_cast<std::int32_t>(stage.id);
          });
          if (tier >= kIntercomTier) {
            if (it != ic.sites.end()) return;
            IntercomSite site;
            site.stageId = static_cast<std::int32_t>(stage.id);
            site.found = ShowIntercomMonitor(*this, stage, true, site);
            if (site.found && !ic.litModelLoaded) RequestIntercomModel();
            // A stage without the monitor is recorded too, with found false, so its entity files
            // are not searched again on each tick.
            ic.sites.push_back(site);
          } else if (it != ic.sites.end()) {
            // When the tier has dropped, the wall is restored before the record that remembers the
            // swap is erased.
            if (it->found) ShowIntercomMonitor(*this, stage, false, *it);
            ic.sites.erase(it);
          }
        },
        true);
    // Forgetting unloaded stages lets a stage that later comes back with the same id be set up
    // afresh.
    std::erase_if(ic.sites, [&](const IntercomSite& s) {
      return std::find(loaded.begin(), loaded.end(), static_cast<std::uint32_t>(s.stageId)) == loaded.end();
    });
  }

  // 3.
  if (tier < kIntercomTier) {
    // This return stands after the site step on purpose: a drop below tier 2 must still hide the
    // monitors and bring the pictures back.
    StopIntercomEvent("Game+ below tier 2");
    return;
  }

  // 4. The loop the per-loop flags hold for.
  ic.clock += dt;
  const std::string floor = floors ? floors->CurrentFloorName() : std::string();
  const std::int32_t pass = floors ? floors->loop : 0;
  if (floor != ic.floor || pass != ic.pass) {
    ic.floor = floor;
    ic.pass = pass;
    // A change of either floor or pass counts as a new loop. chaseTellPending is left alone
    // because the chase it waits for comes on a later loop.
    ic.rolled = ic.rang = ic.chaseTellGiven = false;
  }
  // Being busy bars new tells and rings and ends a running event; a missing step manager does not
  // count as busy.
  const bool busy = (steps && steps->currentStep != kPlayStep) || streetMode;

  // 5. The tell before the ghost's herald.
  const int ghostMode = ocho.state;
  const int heraldState = ocho.warpPhase;
  // Time left in the ghost's wait. With a wait of 10 and a timer at 6.5 there are 3.5 s left,
  // inside the 4 s window, so the tell is given; a wait shorter than 4 s gives it at once.
  const float heraldLeft = ocho.wait - ocho.stateTimer;
  if (ghostMode == OchoLogic::kWarp && heraldState == 2 && !busy && heraldLeft > 0.0f &&
      heraldLeft <= kHeraldTellSeconds && !ic.heraldTellGiven) {
    // Set before a site is looked for, so without an intercom nearby this herald simply goes
    // without a tell instead of being retried on each tick.
    ic.heraldTellGiven = true;
    if (const IntercomSite* s = PickIntercom(false)) {
      ic.tellTime = ic.clock;
      if (ic.phase == 0) {
        StartIntercomEvent(3, *s, "Nerith's tell");
      } else {
        // An event is already running, so the crackle is laid over it with its own handle and a
        // local curve; the running phase, envelope and glow stay untouched.
        ic.tellPoint = ScreenPointOf(s->monitor);
        if (audio_) {
          ReadIntercomGains();
          const LinearCurve curve = audio::MakeCrackleCurve(ic.eventSeed);
          ic.tellCrackle = PlayIntercomSound(audio::SynthesizeStatic(curve, ic.eventSeed, ic.gains[2]), ic.tellPoint);
        }
        soundCaptions.Post(kCrackleCaption, SoundPlace{ic.tellPoint.x, ic.tellPoint.y, ic.tellPoint.z, true});
      }
      LogInfo("game+: intercom tell for Nerith's herald, {:.2f} s before it ({} pass {}, frame {})", heraldLeft, floor,
              pass, tickCount);
    }
  }

  // 6. How long after a tell the herald and the chase came (logs only).
  if (ghostMode == OchoLogic::kWarp) {
    // The step from warp phase 2 to 0 is taken as the herald's arrival, and it arms the tell for
    // the next wait.
    if (ic.previousHeraldState == 2 && heraldState == 0) {
      if (ic.heraldTellGiven && ic.tellTime >= 0.0)
        LogInfo("game+: intercom: Nerith's herald {:.2f} s after the tell (frame {})", ic.clock - ic.tellTime, tickCount);
      ic.heraldTellGiven = false;
    }
  } else {
    ic.heraldTellGiven = false;
    if ((ghostMode == OchoLogic::kChase || ghostMode == OchoLogic::kKillChase) && ghostMode != ic.previousGhostMode) {
      if (ic.chaseTellPending && ic.tellTime >= 0.0)
        LogInfo("game+: intercom: Nerith's chase (state {}) began {:.2f} s after the tell ({} pass {})", ghostMode,
                ic.clock - ic.tellTime, floor, pass);
      ic.chaseTellPending = false;
    }
  }
  // Stored after the comparisons above, which need the values of the previous tick.
  ic.previousHeraldState = heraldState;
  ic.previousGhostMode = ghostMode;

  // 7. Walking into a light area.
  const IntercomSite* entered = PickIntercom(true);
  const bool held = demos && demos->DemoHoldingPlayer() != nullptr;
  if (entered != nullptr && !busy && !ic.inLightArea && !held) {
    const IntercomSite site = *entered;
    if (!ic.rolled) {
      // One roll holds for the whole loop, so walking in and out cannot improve the odds.
      ic.rolled = true;
      const float chance = IntercomFloorChance(floor);
      // Mode -1 rolls from seed, floor and pass, which gives a replay the same answer; mode 1
      // rings and mode 0 stays silent whatever the chance.
      ic.rollsToRing = ic.ringMode == -1 ? audio::SeededRoll(ic.seed, floor, pass, chance) : ic.ringMode == 1;
      LogInfo("game+: intercom roll for {} pass {}: {} ({}{:.0f}%)", floor, pass, ic.rollsToRing ? "rings" : "silent",
              ic.ringMode != -1 ? "forced, " : "", chance * 100.0f);
    }
    const bool f050Open = puzzles && !puzzles->cleared[Nazo::kXMark];
    if ((floor == "f060" || (floor == "f050" && f050Open)) && !ic.chaseTellGiven) {
      ic.chaseTellGiven = true;
      ic.chaseTellPending = true;
      ic.tellTime = ic.clock;
      if (ic.phase == 0) StartIntercomEvent(3, site, "Nerith's tell, her chase next");
      // Armed after StartIntercomEvent, because the stop inside that call clears ringAfter when it
      // ends an event. The ring waits for the crackle's end, yet rang is set right away so that a
      // second entry cannot ring as well.
      ic.ringAfter = ic.rollsToRing && !ic.rang;
      if (ic.ringAfter) ic.rang = true;
      LogInfo("game+: intercom tell for Nerith's chase on the next loop ({} pass {}, frame {})", floor, pass, tickCount);
    } else if (ic.rollsToRing && !ic.rang && ic.phase == 0) {
      ic.rang = true;
      StartIntercomEvent(1, site, "the player at the corridor's end");
    }
  }
  // Updated even when play is busy or a demo holds the player, so an entry made then is used up:
  // the player has to leave the area and walk in again.
  ic.inLightArea = entered != nullptr;

  // 8. The running event.
  if (ic.phase == 0) return;
  // Looked up by id on each tick, since the stage may have been unloaded while the event ran.
  const Stage* stage = stages ? stages->FindStageById(static_cast<std::uint32_t>(ic.site.stageId)) : nullptr;
  if (stage == nullptr || !stage->active) {
    StopIntercomEvent("its stage left");
    return;
  }
  if (busy) {
    StopIntercomEvent("play stopped");
    return;
  }
  ic.time += dt;
  if (ic.phase == 1) {
    ic.glow = 0.0f;
    if (ic.time >= kChimeToLit) {
      ic.phase = 2;
      // The clock restarts because the envelope counts from the moment the screen comes on, not
      // from the chime.
      ic.time = 0.0f;
      ReadIntercomGains();
      if (audio_)
        ic.hum = PlayIntercomSound(audio::SynthesizeHum(ic.envelope, ic.eventSeed, ic.gains[1]), ic.screenPoint);
      LogInfo("game+: intercom screen sputters on (frame {})", tickCount);
      soundCaptions.Post(kHumCaption, SoundPlace{ic.screenPoint.x, ic.screenPoint.y, ic.screenPoint.z, true});
    }
    return;
  }
  ic.glow = ic.envelope.Evaluate(ic.time);
  if (!ic.traceRead) {
    ic.traceRead = true;
    ic.trace = std::getenv("HV_INTERCOM_TRACE") != nullptr;
  }
  if (ic.trace)
    LogInfo("game+: intercom trace frame {} {} t {:.3f} level {:.3f}", tickCount, IntercomPhaseName(ic.phase), ic.time,
            ic.glow);
  // A curve ending at 1.2 s ends the lit phase at 1.2 s but a crackle at 1.5 s, as phase 3 gets
  // the extra tail.
  const float end = audio::CurveEnd(ic.envelope) + (ic.phase == 3 ? kCrackleTail : 0.0f);
  if (ic.time >= end) {
    LogInfo("game+: intercom {} over, the screen grey again (frame {})", IntercomPhaseName(ic.phase), tickCount);
    // Kept aside before the state is cleared. With the phase already 0, the stop inside
    // StartIntercomEvent has nothing to do and the queued ring begins from a clean idle state.
    const bool ringAfter = ic.ringAfter;
    ic.phase = 0;
    ic.ringAfter = false;
    ic.glow = 0.0f;
    ic.chime = ic.hum = ic.crackle = 0;  // played out
    if (ringAfter) StartIntercomEvent(1, ic.site, "after the tell");
  }
}

// The outputs are written just when it returns true. The chime phase gives no light, since the
// screen is still dark.
bool Game::IntercomLight(glm::vec3& position, glm::vec3& direction, glm::mat4& area, bool& areaValid,
                         float& level) const {
  if (intercom.phase < 2 || !(intercom.glow > kGlowFloor)) return false;
  position = glm::vec3(intercom.site.monitor * kScreenLight);
  // The monitor faces along its negative z axis, the side on which kScreenLight lies; normalising
  // removes any scale of the placement.
  direction = glm::normalize(-glm::vec3(intercom.site.monitor[2]));
  area = intercom.site.lightArea;
  areaValid = intercom.site.hasLightArea;
  level = intercom.glow;
  return true;
}

AccentLightPose Game::IntercomLightPose() const {
  AccentLightPose pose;
  pose.lit = IntercomLight(pose.position, pose.direction, pose.area, pose.areaValid, pose.strength);
  return pose;
}

void Game::CollectIntercomDraws(std::vector<DrawItem>& out) const {
  if (intercom.phase == 0 || !(intercom.glow > kGlowFloor) || !intercom.litModelLoaded || models == nullptr) return;
  // Fetched each frame: the cache keeps what the frame used.
  const ModelEntry* model = models->Get(kLitModel);
  if (model == nullptr || model->mesh == nullptr) return;
  DrawItem item;
  item.mesh = model->mesh.get();
  item.world = intercom.site.monitor;
  // Clamped here for the model, while IntercomLight passes the glow on unclamped.
  item.emissive = std::clamp(intercom.glow, 0.0f, 1.0f);
  item.visibleGroups = VisibleGroups(*model);
  // The stage id makes the tags of monitors in different stages differ.
  item.tag = kIntercomDrawTag ^ static_cast<std::uint64_t>(static_cast<std::uint32_t>(intercom.site.stageId));
  out.push_back(item);
}

// The three mode words work at any tier and sound nothing themselves. They clear the roll, so the
// next entry decides again, but a loop that has already rung stays quiet.
void Game::SintercomCommand(std::string_view argument) {
  if (argument == "never" || argument == "ring" || argument == "auto") {
    intercom.ringMode = argument == "never" ? 0 : argument == "ring" ? 1 : -1;
    intercom.rolled = false;
    LogInfo("game+: intercom rings {} (input script)",
            argument == "never" ? "never" : argument == "ring" ? "every loop" : "as rolled");
    return;
  }
  if (GamePlusTier() < kIntercomTier) {
    LogWarn("game+: sintercom {} ignored below tier {}", argument, kIntercomTier);
    return;
  }
  const IntercomSite* site = PickIntercom(false);
  if (site == nullptr) {
    LogWarn("game+: sintercom {}: no intercom loaded", argument);
    return;
  }
  if (argument == "crackle") {
    StartIntercomEvent(3, *site, "input script");
  } else if (argument == "now") {
    // Counts as this loop's ring, so walking into the light area afterwards does not ring again.
    intercom.rang = true;
    StartIntercomEvent(1, *site, "input script");
  } else {
    LogWarn("game+: sintercom {} not understood", argument);
  }
}

}  // namespace hv::game
