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
// In radians: 55 degrees one way and 70 the other.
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
  // Works on a copy of the position, so `at` stays where it was when there is no number.
  std::size_t i = at;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
  std::int64_t value = 0;
  // Capping at 2^32 on every digit keeps the next product far inside 64 bits while still reading
  // the whole run: 99999999999 stops at 4294967296 and is then clamped to 2147483647.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::int64_t{1} << 32);
  at = i;
  value = negative ? -value : value;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// Up to `out.size()` comma-separated finite numbers; how many were read.
std::size_t ReadFloats(std::string_view text, std::span<float> out) {
  // strtof needs a terminating zero, which a string_view does not promise.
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
    // strtof also accepts "inf" and "nan", so finiteness is tested apart. Values after the stop
    // keep what the caller put there.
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
  // Opened for reading, so the commands file must already exist, whereas appending creates the
  // state file.
  commandFile_ = std::fopen((folder + "/commands.txt").c_str(), "rb");
  if (stateFile_ == nullptr || commandFile_ == nullptr) {
    // Both files or neither: Step takes stateFile_ alone as the sign of a link.
    if (stateFile_ != nullptr) std::fclose(stateFile_);
    if (commandFile_ != nullptr) std::fclose(commandFile_);
    stateFile_ = commandFile_ = nullptr;
    if (!linkWarned_) LogWarn("survival agent: no link in {}", folder);
    linkWarned_ = true;
    return false;
  }
  every_ = 6;
  if (const std::optional<std::string> every = environment_("HV_SURVIVAL_AGENT_EVERY")) {
    std::size_t at = 0;
    const std::int32_t n = ReadInt(*every, at).value_or(0);
    // Never below 1, since Step divides by it: unreadable text, 0 and negative numbers all mean
    // every tick.
    every_ = n < 2 ? 1 : n;
  }
  LogInfo("survival agent: linked in {}, every {} ticks", folder, every_);
  return true;
}

// On a sending tick this writes the state and blocks until its answer arrives or the wait runs
// out; on the ticks between, the last answer's held move, actions and view are applied again.
void SurvivalAgent::Step(SurvivalNight& night, InputState& input) {
  if (!folderRead_) {
    folderRead_ = true;
    folder_ = environment_("HV_SURVIVAL_AGENT");
  }
  if (!folder_) return;
  if (stateFile_ == nullptr) {
    // A folder that is missing or cannot be written is tried again only
    // every kRelinkTicks calls: two opens on every tick are wasted work.
    if (relinkWait_ > 0) {
      --relinkWait_;
      return;
    }
    if (!Link()) {
      relinkWait_ = kRelinkTicks - 1;
      return;
    }
  }

  // Presses last for a single tick; Accept may fill them again below.
  pressed_ = 0;
  // The counter is read before it grows, so the first linked tick sends at once; with every_ at 6,
  // ticks 0, 6 and 12 send.
  if (tickCounter_++ % static_cast<std::uint64_t>(every_) == 0) {
    ++sequence_;
    const std::string line = night.AgentStateLine(sequence_);
    std::fwrite(line.data(), 1, line.size(), stateFile_);
    // Without the flush the line could sit in the buffer while WaitForAnswer waits for a reply to
    // it.
    std::fflush(stateFile_);
    WaitForAnswer(night);
  }

  input.move = heldMove_;
  input.stick_move = 1;
  input.survival = heldActions_;
  input.survival_pressed = pressed_;
  if (PlayerController* player = night.game.player.get()) {
    // View and target are set together, on every tick, until an answer without a yaw releases
    // them.
    if (heldYaw_) player->viewYaw = player->targetYaw = *heldYaw_;
    if (heldPitch_) player->viewPitch = player->targetPitch = std::clamp(*heldPitch_, kPitchMin, kPitchMax);
  }
}

void SurvivalAgent::WaitForAnswer(SurvivalNight& night) {
  const double start = clock_();
  std::string line;
  for (;;) {
    if (!NextLine(line)) {
      // The time is checked only when no whole line is waiting, so a backlog of old lines is
      // worked off first. Giving up releases the move and the actions but keeps the held view.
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
    // An answer to 11 that comes in after the wait for it ran out is dropped here while 12 is
    // awaited.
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
    // Having once met the end of the file, the stream would keep reporting it; clearing that lets
    // bytes appended since be read.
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
  // Each answer replaces the whole held state, so a yaw or pitch it lacks is released and not
  // carried over.
  heldMove_ = answer.move;
  heldActions_ = answer.held;
  pressed_ = answer.pressed;
  heldYaw_ = answer.yaw;
  heldPitch_ = answer.pitch;
  const std::string_view commands = answer.commands;
  if (commands.empty() || commands == "-") return;
  std::size_t at = 0;
  for (;;) {
    // With no further semicolon the piece runs to the end. "quit;mortal" splits at 4 and the
    // second piece starts at 5; a trailing semicolon yields one empty piece.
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
    // The seventh number, the ray's length, is optional and stays 2 when it is not given.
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
    // "skin=2,12" puts skin 12 in slot 2 and "skin=0,12" puts it in all of slots 1 to 5; a
    // malformed piece leaves the record untouched.
    if (!slot || at >= p.size() || p[at] != ',') return;
    ++at;
    const std::optional<std::int32_t> id = ReadInt(p, at);
    // The id is a bit position in a 64-bit mask, and a shift by 64 or more is undefined.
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
    // Unreadable text and negative numbers count as 0 and larger numbers as 4, so the shift stays
    // small.
    const std::int32_t colour = std::clamp(ReadInt(p, at).value_or(0), 0, 4);
    record.torches |= 1u << colour;
    record.torch = colour;
    game.survivalProfileChanged = true;
    night.ApplyLooks(true);
    return;
  }
  night.Act(piece);
}

// One agent serves the whole process, so link, sequence number and held input carry over from one
// night to the next.
void StepSurvivalAgent(SurvivalNight& night, InputState& input) {
  static SurvivalAgent agent;
  agent.Step(night, input);
}

}  // namespace hv::game
