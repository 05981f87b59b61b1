// The survival automation agent's link, steps, answers and commands.
#include "game/survival/survival_agent.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/log.h"
#include "game/session/game.h"
#include "game/stages/player_controller.h"
#include "game/survival/armory/armory_catalogue.h"
#include "game/survival/survival_night.h"
#include "game/survival/survival_waves.h"
#include "render/scene/camera.h"

namespace hv::game {
namespace {

constexpr double kAnswerWait = 60.0;  // seconds
constexpr float kPitchMin = -0.9599311f, kPitchMax = 1.2217305f;

std::optional<std::string> ProcessEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A signed decimal integer from the text's start (blanks skipped, an
// optional sign), advancing `at`; none when there are no digits. Saturated
// to the 32-bit range.
std::optional<std::int32_t> ReadInt(std::string_view text, std::size_t& at) {
  std::size_t i = at;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
  at = i;
  value = negative ? -value : value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Up to `out.size()` comma-separated finite numbers; how many were read.
std::size_t ReadFloats(std::string_view text, std::span<float> out) {
  const std::string copy(text);
  const char* at = copy.c_str();
  std::size_t n = 0;
  for (; n < out.size(); ++n) {
    if (n > 0) {
      if (*at != ',') break;
      ++at;
    }
    char* end = nullptr;
    const float v = std::strtof(at, &end);
    if (end == at || !std::isfinite(v)) break;
    out[n] = v;
    at = end;
  }
  return n;
}

}  // namespace

SurvivalAgent::SurvivalAgent() : SurvivalAgent(ProcessEnvironment, SteadySeconds) {}

SurvivalAgent::SurvivalAgent(Environment environment, Clock clock)
    : environment_(std::move(environment)), clock_(std::move(clock)) {}

SurvivalAgent::~SurvivalAgent() {
  if (stateFile_ != nullptr) std::fclose(stateFile_);
  if (commandFile_ != nullptr) std::fclose(commandFile_);
}

bool SurvivalAgent::Link() {
  const std::string& folder = *folder_;
  stateFile_ = std::fopen((folder + "/state.jsonl").c_str(), "ab");
  commandFile_ = std::fopen((folder + "/commands.txt").c_str(), "rb");
  if (stateFile_ == nullptr || commandFile_ == nullptr) {
    if (stateFile_ != nullptr) std::fclose(stateFile_);
    if (commandFile_ != nullptr) std::fclose(commandFile_);
    stateFile_ = commandFile_ = nullptr;
    LogWarn("survival agent: no link in {}", folder);
    return false;
  }
  every_ = 6;
  if (const std::optional<std::string> every = environment_("HV_SURVIVAL_AGENT_EVERY")) {
    std::size_t at = 0;
    const std::int32_t n = ReadInt(*every, at).value_or(0);
    every_ = n < 2 ? 1 : n;
  }
  LogInfo("survival agent: linked in {}, every {} ticks", folder, every_);
  return true;
}

void SurvivalAgent::Step(SurvivalNight& night, InputState& input) {
  if (!folderRead_) {
    folderRead_ = true;
    folder_ = environment_("HV_SURVIVAL_AGENT");
  }
  if (!folder_) return;
  if (stateFile_ == nullptr && !Link()) return;

  pressed_ = 0;
  if (tickCounter_++ % static_cast<std::uint64_t>(every_) == 0) {
    ++sequence_;
    const std::string line = night.AgentStateLine(sequence_);
    std::fwrite(line.data(), 1, line.size(), stateFile_);
    std::fflush(stateFile_);
    WaitForAnswer(night);
  }

  input.move = heldMove_;
  input.stick_move = 1;
  input.survival = heldActions_;
  input.survival_pressed = pressed_;
  if (PlayerController* player = night.game.player.get()) {
    if (heldYaw_) player->viewYaw = player->targetYaw = *heldYaw_;
    if (heldPitch_) player->viewPitch = player->targetPitch = std::clamp(*heldPitch_, kPitchMin, kPitchMax);
  }
}

void SurvivalAgent::WaitForAnswer(SurvivalNight& night) {
  const double start = clock_();
  std::string line;
  for (;;) {
    if (!NextLine(line)) {
      if (clock_() - start > kAnswerWait) {
        LogWarn("survival agent: no answer to {}, playing on", sequence_);
        heldMove_ = {0.0f, 0.0f};
        heldActions_ = 0;
        return;
      }
      std::this_thread::yield();
      continue;
    }
    const AgentAnswer answer = ReadAgentAnswer(line);
    if (answer.sequence < sequence_) continue;  // stale, or no sequence at all
    Accept(night, answer);
    return;
  }
}

bool SurvivalAgent::NextLine(std::string& line) {
  // Whole lines of any length: the bytes after the last newline wait here
  // until the rest of their line has arrived.
  std::size_t newline = pending_.find('\n');
  if (newline == std::string::npos) {
    std::clearerr(commandFile_);
    char chunk[4096];
    std::size_t scanned = pending_.size();
    for (;;) {
      const std::size_t n = std::fread(chunk, 1, sizeof chunk, commandFile_);
      if (n == 0) break;
      pending_.append(chunk, n);
      if (newline = pending_.find('\n', scanned); newline != std::string::npos) break;
      scanned = pending_.size();
    }
    if (newline == std::string::npos) return false;
  }
  line.assign(pending_, 0, newline);
  pending_.erase(0, newline + 1);
  return true;
}

void SurvivalAgent::Accept(SurvivalNight& night, const AgentAnswer& answer) {
  heldMove_ = answer.move;
  heldActions_ = answer.held;
  pressed_ = answer.pressed;
  heldYaw_ = answer.yaw;
  heldPitch_ = answer.pitch;
  const std::string_view commands = answer.commands;
  if (commands.empty() || commands == "-") return;
  std::size_t at = 0;
  for (;;) {
    const std::size_t end = std::min(commands.find(';', at), commands.size());
    Command(night, std::string(commands.substr(at, end - at)));
    if (end >= commands.size()) break;
    at = end + 1;
  }
}

void SurvivalAgent::Command(SurvivalNight& night, const std::string& piece) {
  Game& game = night.game;
  const std::string_view p = piece;
  if (p.starts_with("shot=")) {
    // A screenshot with no path has nowhere to go.
    if (p.size() > 5) game.QueueScreenshot(std::string(p.substr(5)));
    return;
  }
  if (p == "quit") {
    game.stopRequested = true;
    return;
  }
  if (p == "mortal") {
    night.unhurt = false;
    return;
  }
  if (p.starts_with("map=")) {
    night.DumpStreetWays(std::string(p.substr(4)));
    return;
  }
  if (p.starts_with("probe=")) {
    std::array<float, 7> v{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f};
    if (ReadFloats(p.substr(6), v) < 6) {
      LogWarn("survival agent: probe needs an origin and a direction, six numbers: {}", piece);
      return;
    }
    const glm::vec3 origin(v[0], v[1], v[2]), direction(v[3], v[4], v[5]);
    RayHit both{}, front{};
    const bool hit = game.walkCollision.Raycast(origin, direction, v[6], both, false);
    const bool frontHit = game.walkCollision.Raycast(origin, direction, v[6], front, true);
    LogInfo(
        "survival agent: probe ({:.2f} {:.2f} {:.2f}) along ({:.2f} {:.2f} {:.2f}): {} at {:.2f} ({:.2f} {:.2f} "
        "{:.2f}) normal ({:.2f} {:.2f} {:.2f}) triangle {}, front {} at {:.2f}",
        origin.x, origin.y, origin.z, direction.x, direction.y, direction.z, hit ? "hit" : "clear", both.distance,
        both.point.x, both.point.y, both.point.z, both.normal.x, both.normal.y, both.normal.z, both.triangle,
        frontHit ? "hit" : "clear", front.distance);
    return;
  }
  if (p.size() < 5) {
    night.Act(piece);
    return;
  }
  ProgressRecord& record = game.survivalProfile;
  if (p.starts_with("skin=")) {
    std::size_t at = 5;
    const std::optional<std::int32_t> slot = ReadInt(p, at);
    if (!slot || at >= p.size() || p[at] != ',') return;
    ++at;
    const std::optional<std::int32_t> id = ReadInt(p, at);
    if (!id || *id < 0 || *id > 63) return;
    record.skins |= std::uint64_t{1} << *id;
    record.reloads |= 1u << std::min<std::uint32_t>(survival_armory::SkinById(*id).reload_style, 31);
    for (std::int32_t s = 1; s <= 5; ++s)
      if (*slot == 0 || *slot == s) record.wskins[static_cast<std::size_t>(s)] = *id;
    game.survivalProfileChanged = true;
    night.ApplyLooks(true);
    return;
  }
  if (p.starts_with("torch=")) {
    std::size_t at = 6;
    const std::int32_t colour = std::clamp(ReadInt(p, at).value_or(0), 0, 4);
    record.torches |= 1u << colour;
    record.torch = colour;
    game.survivalProfileChanged = true;
    night.ApplyLooks(true);
    return;
  }
  night.Act(piece);
}

namespace {

// A number the line can hold: JSON has no NaN or infinity.
float Num(float value) { return std::isfinite(value) ? value : 0.0f; }
int Flag(bool value) { return value ? 1 : 0; }

// A point as a JSON array of three numbers with three decimals.
std::string Point(const glm::vec3& p) { return fmt::format("[{:.3f},{:.3f},{:.3f}]", Num(p.x), Num(p.y), Num(p.z)); }

// A text key between quotation marks: keys are plain words, but a quotation
// mark, backslash or control character would break the line, so those are
// escaped.
std::string Text(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      out += c;
    }
  }
  return out;
}

const char* Separator(std::size_t index) { return index == 0 ? "" : ","; }

}  // namespace

std::string SurvivalNight::AgentStateLine(std::uint64_t sequence) const {
  const PlayerController* player = game.player.get();
  const bool thirdPerson = game.third.on && game.third.shown && !game.freeCamera;
  Camera eye;
  if (thirdPerson)
    game.CurrentCamera(eye);
  else
    game.ViewCamera(eye, true);
  const glm::vec3 feet = player != nullptr ? player->body.position : glm::vec3(0.0f);
  const std::uint8_t held = std::min<std::uint8_t>(weapon, 5);
  const WeaponSlot& slot = weapons[held];
  const bool bossUp = std::any_of(enemies.begin(), enemies.end(), [](const Enemy& e) {
    return e.boss && e.state != static_cast<std::uint8_t>(EnemyState::Dead);
  });

  std::string out;
  out.reserve(2048 + 160 * (enemies.size() + pickups.size() + tasks.task.things.size() + litFlares.size()));
  auto to = std::back_inserter(out);
  fmt::format_to(to,
                 "{{\"s\":{},\"t\":{:.3f},\"ph\":{},\"w\":{},\"left\":{},\"cd\":{:.2f},\"wt\":{:.2f},\"hp\":{:.2f},"
                 "\"maxhp\":{:.1f},\"st\":{:.3f},\"winded\":{},",
                 sequence, Num(clock), static_cast<int>(waveState), wave, hud.enemiesLeft, Num(countdown),
                 Num(waveTime), Num(hp), Num(maxHp), Num(stamina), Flag(winded));
  fmt::format_to(to,
                 "\"dead\":{},\"deadt\":{:.2f},\"retry\":{},\"caught\":{},\"wpn\":{},\"clip\":{},\"res\":{},"
                 "\"rel\":{},\"swap\":{:.2f},\"shot\":{:.3f},\"aim\":{:.2f},",
                 Flag(dead), Num(deadTime), Flag(retry), Flag(caught), static_cast<int>(weapon), slot.clip,
                 slot.reserve, Flag(reloadTimer > 0.0f), Num(swapTimer), Num(shotTimer), Num(aim));
  fmt::format_to(to,
                 "\"sights\":{},\"spr\":{},\"burst\":{:.2f},\"flares\":{},\"pipe\":{},\"kills\":{},\"score\":{},"
                 "\"ev\":{},\"blk\":{:.2f},\"fog\":{:.2f},\"fear\":{:.2f},",
                 Flag(sightsUp), Flag(sprinting), Num(burstCooldown), flares, pipeUses, kills, score, events,
                 Num(blackoutClock), Num(fogLevel), Num(fear));
  fmt::format_to(to,
                 "\"night\":{},\"mid\":{:.2f},\"north\":{:.1f},\"lampsout\":{},\"tospawn\":{},\"boss\":{},"
                 "\"feet\":{},\"eye\":{},\"yaw\":{:.4f},\"pitch\":{:.4f},\"zelkyaw\":{:.4f},\"tp\":{},\"own\":[",
                 std::max(DifficultyTier(wave), 1), Num(midnightClock), Num(north), lampsOut, enemiesLeft,
                 Flag(bossUp), Point(feet), Point(eye.position), Num(player != nullptr ? player->viewYaw : 0.0f),
                 Num(player != nullptr ? player->viewPitch : 0.0f), Num(player != nullptr ? player->Heading() : 0.0f),
                 Flag(thirdPerson));
  for (std::size_t i = 0; i < weapons.size(); ++i)
    fmt::format_to(to, "{}[{},{},{}]", Separator(i), Flag(weapons[i].owned), weapons[i].clip, weapons[i].reserve);
  out += "],\"en\":[";

  for (std::size_t i = 0; i < enemies.size(); ++i) {
    const Enemy& e = enemies[i];
    // In sight when the straight line from the camera to the aim point
    // (1.1 m up, 0.4 m for a crawler) is clear of the stage.
    const glm::vec3 aimPoint = e.position + glm::vec3(0.0f, e.kind == 1 ? 0.4f : 1.1f, 0.0f);
    const glm::vec3 to_aim = aimPoint - eye.position;
    const float distance = glm::length(to_aim);
    bool seen = distance <= 0.1f;
    if (!seen && std::isfinite(distance)) {
      RayHit hit{};
      seen = !game.walkCollision.Raycast(eye.position, to_aim / distance, distance - 0.2f, hit, false);
    }
    fmt::format_to(to, "{}[{},{},{},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.2f},{:.1f},{:.1f},{},{},{},{}]",
                   Separator(i), e.id, static_cast<int>(e.kind), static_cast<int>(e.state), Num(e.position.x),
                   Num(e.position.y), Num(e.position.z), Num(e.headPoint.x), Num(e.headPoint.y), Num(e.headPoint.z),
                   Num(e.hp), Num(e.maxHp), static_cast<int>(e.affix), Flag(e.perched), Flag(e.grabbed), Flag(seen));
  }
  out += "],\"pk\":[";
  for (std::size_t i = 0; i < pickups.size(); ++i) {
    const Pickup& k = pickups[i];
    fmt::format_to(to, "{}[{},{},{},{:.2f},{:.2f},{:.2f},{},{:.1f}]", Separator(i), k.id, static_cast<int>(k.kind),
                   static_cast<int>(k.weapon), Num(k.position.x), Num(k.position.y), Num(k.position.z),
                   Flag(k.landed), Num(k.lifetime - k.age));
  }

  // The task record and what the HUD shows of it.
  const SurvivalTask& task = tasks.task;
  fmt::format_to(to,
                 "],\"task\":{{\"k\":{},\"done\":{},\"lost\":{},\"hold\":{:.2f},\"tuned\":{},\"spoken\":{:.2f},"
                 "\"house\":{},\"age\":{:.2f},\"glass\":{:.2f},\"rlift\":{:.2f},\"face\":{},\"use\":\"{}\","
                 "\"prog\":{:.2f},\"key\":\"{}\",\"n\":{},\"need\":{},\"spots\":[",
                 static_cast<int>(task.kind), Flag(task.done), Flag(task.failed), Num(task.holdTime),
                 Flag(task.tunedIn), Num(task.listenTime), Flag(task.houseDoor), Num(task.age), 0.0f,
                 Num(tasks.RadioLift()), Point(task.facing), Text(tasks.prompt), Num(tasks.progress), Text(tasks.key),
                 tasks.shownCount[0], tasks.shownCount[1]);
  for (std::size_t i = 0; i < task.things.size(); ++i)
    fmt::format_to(to, "{}[{:.2f},{:.2f},{:.2f},{}]", Separator(i), Num(task.things[i].x), Num(task.things[i].y),
                   Num(task.things[i].z), Flag(i < task.taken.size() && task.taken[i]));

  // The skin and torch colour in force: the progress record's choices when owned.
  const ProgressRecord& record = game.survivalProfile;
  const int skin = std::clamp(record.wskins[held], 0, 63);
  const int torch = std::clamp(record.torch, 0, 4);
  fmt::format_to(to,
                 "]}},\"diff\":{},\"cause\":{},\"hs\":{},\"skin\":{},\"torch\":{},\"dark\":{{\"cnt\":{},\"t\":{:.2f},"
                 "\"dist\":{:.2f}}},\"lamps\":[",
                 static_cast<int>(difficulty), cause, headshots, ((record.skins >> skin) & 1u) != 0 ? skin : 0,
                 ((record.torches >> torch) & 1u) != 0 ? torch : 0, dark.darkCount, Num(dark.darkTime),
                 Num(streetLamps.DarknessDistance(eye.position)));
  std::size_t lamp = 0;
  for (const glm::vec2& at : streetLamps.LitLampPoints())
    if (at.y < north - 1.0f) fmt::format_to(to, "{}[{:.2f},{:.2f}]", Separator(lamp++), Num(at.x), Num(at.y));
  // Every flare in the world, flying or lying: its centre, seconds left and id.
  out += "],\"flares_lit\":[";
  for (std::size_t i = 0; i < litFlares.size(); ++i) {
    const Flare& f = litFlares[i];
    fmt::format_to(to, "{}[{:.2f},{:.2f},{:.2f},{:.2f},{}]", Separator(i), Num(f.position.x), Num(f.position.y),
                   Num(f.position.z), Num(f.life - f.age), f.id);
  }
  fmt::format_to(to, "],\"sup\":{{\"on\":{},\"at\":{}}},\"offers\":[", Flag(dark.supplyActive), Point(dark.supplyPoint));
  const std::size_t offered = static_cast<std::size_t>(std::clamp(offerCards, 0, 3));
  for (std::size_t i = 0; i < offered; ++i) fmt::format_to(to, "{}{}", Separator(i), static_cast<int>(hud.offerBoons[i]));
  fmt::format_to(to, "],\"offer\":{},\"banner\":\"{}\",\"omen\":\"{}\",\"notice\":\"{}\"}}\n", offerCards,
                 Text(hud.bannerTime > 0.0f ? std::string_view(hud.banner) : std::string_view()),
                 Text(hud.omenTime > 0.0f ? std::string_view(hud.omen) : std::string_view()),
                 Text(hud.noticeTime >= 0.0f ? std::string_view(hud.notice) : std::string_view()));
  return out;
}

void StepSurvivalAgent(SurvivalNight& night, InputState& input) {
  static SurvivalAgent agent;
  agent.Step(night, input);
}

}  // namespace hv::game
