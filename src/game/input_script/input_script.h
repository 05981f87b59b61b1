// The input script: frame-stamped commands replayed into a running game, tick
// by tick, for automated play-throughs, regression checks and captures.
//
// Text form: one command per line piece ("\n" and ";" both end a piece), each
// "<frame> <name> <arguments...>". The frame stamp is decimal digits only;
// a piece without a stamp or a name (blank lines, "#" comments, "-5 goto")
// is skipped without a message. Arguments that read completely as a float
// are numbers, every other token is a word; "shot" and "sshot" take the rest
// of the piece as one name, and the id after "expect eventid" (and "sexpect
// eventid") stays a word, as it is hexadecimal text. So do the texts the
// checks "pcvaluekey", "pcabsentvalue", "pcnote", "pcshown", "demo" and
// "gimmickmotion" compare, every token after their name ("expect pcvaluekey
// pc_fps_limit 60" wants the value "60"); "pcshown" reads its first number
// after the name, the index it shows, as a number ("expect pcshown
// pc_fps_limit 1 60"). Equal stamps keep the order in which they were
// given (a file before --input text). A command whose name neither the
// script nor the game UI's operations know does nothing; the first one of
// each such name logs "input script: unknown command <name> at frame <n>".
//
// Waits on the game ("sstep N", "sfloor NAME", "sdemo NAME") hold the queue
// for as long as their condition fails. Given a frame bound ("sstep N F",
// "sfloor NAME F", "sdemo NAME F") they are checks: when the condition holds,
// or when F calls have passed without it, it is counted as an expectation
// ("step", "floor", or "demo NAME finished"); a failed one ends the run, as
// the stages after it can no longer come, and the failure sets its exit code.
// "snightwait FACT N F" is such a check on a survival night: it holds once
// the night's count FACT (SurvivalNight::Count: "started", "wave", "risen",
// "kills", "shots", "pickups", "flares", "boss", "fallen") reaches N, and is
// counted as "survival FACT N".
//
// A tick (`Apply`): device releases, burst shots, the control hold, the due
// commands, the trace line, the sequence queue ("s" commands and waits run
// one after another, each when the one before has finished), the script's
// own stick and buttons.
//
// How device commands plug in: the pad, key and mouse drivers, the pad bot
// and the expectations live behind `ScriptDevices`. A frame loop (or a test)
// that has them calls `SetDevices` with its implementation; the script then
// hands it, by name:
//   - `RunPadCommand`: "sound", "expect", "pattach", "pdetach", "pbutton",
//     "ptap", "paxis", "ptouch", "pgyro", "pbot" when due, and the queued
//     "sattach", "sdetach", "sbutton", "stap", "saxis", "stouch", "sgyro",
//     "ssound", "sexpect" when reached, renamed "p..." ("psound", "pexpect");
//   - `RunKeyMouseCommand`: "key", "ktap", "mbutton", "mtap", "mquick" when
//     due, and "skey", "sktap", "smbutton", "smtap", "smquick" when reached,
//     without their leading "s";
//   - `CompareSessionState`: "sstate" when reached;
//   - `BeginCall` at the start of every `Apply` (pads advance, taps release);
//   - `PadBotRuns`/`RunPadBot`: while the pad bot runs, it takes the
//     sequence queue instead of the script's own runner (the public queue,
//     `ResolveStepFrame`, `PadGoto`, `PadFace`, `WaitLoopStep`,
//     `WaitArchiveStep` and the public state are there for it).
// The device side's `FocusAt` reads `Commands()` and `focus` (set by
// "sfocus"). Without devices, pad commands warn "... needs virtual pads (--virtual-pads)",
// key and mouse commands "no input device (--virtual-pads)", and expectations
// and session-state checks warn that no checker is present; the script runs
// on.
//
// The parts of the game that the script reaches but that live elsewhere (the
// game UI's script operations, the loop browser, the archive viewer, the
// ghost, photo mode and GPU hooks) come through `ScriptGameHooks`; its
// default answers are those of a game without them.
//
// Threads: main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "input/state/input_state.h"

namespace hv {
class GamepadManager;
}

namespace hv::game {

class Game;
class InputScript;
class Stage;

// The world transform of the entity `name` in one stage (stage placement
// times the entity's transform in its file); false when it has none.
bool StageEntityTransform(const Stage& stage, std::string_view name, glm::mat4& out);

// The script's reach into the parts of the game that are not members of
// `Game`. Every answer defaults to what a game without that part gives.
class ScriptGameHooks {
 public:
  virtual ~ScriptGameHooks() = default;
  // The game UI's script operations; false: refused (no game UI).
  virtual bool RunUiScriptOp(std::string_view op, std::string_view argument, const std::vector<float>& numbers);
  // The game UI's menu: open or closed; none without a game UI.
  virtual std::optional<bool> MenuOpen() { return std::nullopt; }
  // The loop browser: a pick (true: accepted), whether its jump is pending,
  // and whether the game has arrived where it sent it.
  virtual bool PickLoop(int) { return false; }
  virtual bool PickSurvivalNight(int) { return false; }
  virtual bool LoopJumpPending() { return false; }
  virtual bool LoopBrowserArrived() { return false; }
  // The archive viewer: a requested entry, whether a request is pending,
  // whether it is open and whether it shows an entry.
  virtual void RequestArchiveEntry(const std::string&) {}
  virtual bool ArchiveRequestPending() { return false; }
  virtual bool ArchiveViewerOpen() { return false; }
  virtual bool ArchiveViewerShowing() { return false; }
  // The ghost: whether she is visible, her state, spawn and position.
  struct Nerith {
    bool visible = false;
    int state = 0;
    int spawn = 0;
    glm::vec3 position{0.0f};
  };
  virtual std::optional<Nerith> FindNerith() { return std::nullopt; }
  // GPU allocation-failure injection (false: the text is not understood)
  // and the video-memory report.
  virtual bool InjectAllocationFailures(const std::string&) { return true; }
  virtual void ReportVideoMemory(const std::string&) {}
};

// The device side of the script: pad, key and mouse drivers, the pad bot,
// the expectations and the session-state check. See the file comment.
class ScriptDevices {
 public:
  virtual ~ScriptDevices() = default;
  // First thing of every `Apply` call: the virtual pads advance by 1/60 s;
  // pad, key and mouse releases due at `frame` are carried out.
  virtual void BeginCall(InputScript& script, std::uint64_t frame) = 0;
  virtual void RunPadCommand(InputScript& script, const std::string& name, const std::vector<std::string>& words,
                             const std::vector<float>& numbers, std::uint64_t frame, Game& game,
                             InputState& input) = 0;
  // True when a device and a known code were there.
  virtual bool RunKeyMouseCommand(InputScript& script, const std::string& name, const std::vector<std::string>& words,
                                  const std::vector<float>& numbers, std::uint64_t frame) = 0;
  virtual void CompareSessionState(InputScript& script, Game& game, const std::string& argument,
                                   std::uint64_t frame) = 0;
  // True while the pad bot is on and virtual pads exist: it runs the queue.
  virtual bool PadBotRuns() const = 0;
  virtual void RunPadBot(InputScript& script, std::uint64_t frame, Game& game, InputState& input) = 0;
  // The expectation counters for the summary at shutdown.
  virtual int ExpectationsCounted() const = 0;
  virtual int ExpectationsFailed() const = 0;
};

class InputScript {
 public:
  // One parsed command.
  struct Command {
    std::uint64_t frame = 0;
    std::string name;
    std::vector<float> numbers;      // tokens that read completely as a float (but see the file comment)
    std::string text;                // the last word; for "shot"/"sshot" the rest of the piece
    std::vector<std::string> words;  // the other tokens, in order
  };

  // One entry of the sequence queue.
  struct Step {
    float x = 0.0f, y = 0.0f, z = 0.0f;  // target
    bool relative = false;                // in the anchor frame (goto_rel, goto_loop, sface_rel)
    bool reanchorLoop = false;            // goto_loop: re-anchor the loop frame first
    std::string kind;
    std::int32_t count = 0;  // frames, a time-out or an integer argument, by kind
    std::string text;
    std::int32_t fileFrame = 0;     // 1: points and directions in the file frame
    std::array<float, 9> extra{};   // kind-specific numbers
    std::vector<std::string> words;
    std::vector<float> numbers;
    // What the kind keeps while it waits.
    std::int32_t calls = 0;
    float attempts = 0.0f;
    float startTime = 0.0f;  // script clock + 0.001 at the first run; 0 before
    bool started = false;
  };

  // The pad bot's input for one frame (y forward positive).
  struct BotOutput {
    float leftX = 0.0f, leftY = 0.0f, rightX = 0.0f, rightY = 0.0f;
    bool action = false;  // the pad's cross button
    bool zoom = false;    // its R3 button
  };

  // What the frame loop's photo mode and free camera read (requests are
  // consumed by the reader; 0 means none).
  struct ViewRequests {
    int photo = 0;  // photo mode with this code
    std::vector<int> photoSettings;
    bool photoSettingsSet = false;
    std::optional<int> photoGrid;
    bool photoTake = false;
    std::array<float, 6> photoCamera{};
    bool photoCameraSet = false;
    std::array<float, 6> photoView{};  // eye, target
    bool photoViewSet = false;
    int freeCamera = 0;  // 1 on, 2 off
    int neural = 0;      // mode + 1
    std::optional<bool> thirdPerson;
    std::optional<bool> viewBody;
    std::optional<float> cutsceneRate;
  };

  // Seconds since the clock's start.
  using Clock = std::function<double()>;

  InputScript();

  // Reads the file whole and parses it; false (logged) when it cannot be opened.
  bool Load(const std::string& path);
  // Appends the commands of `text` and re-sorts all by frame; always true.
  bool Parse(std::string_view text);
  // One tick of the script. Several calls with the same frame run every wait
  // and count-down once per call; commands become due once.
  void Apply(std::uint64_t frame, Game& game, InputState& input);

  // Borrowed; either may be null.
  void SetDevices(ScriptDevices* devices) { devices_ = devices; }
  ScriptDevices* Devices() const { return devices_; }
  void SetGameHooks(ScriptGameHooks* hooks);
  ScriptGameHooks& Hooks() { return *hooks_; }
  void SetGamepadManager(GamepadManager* pads) { pads_ = pads; }
  GamepadManager* Pads() const { return pads_; }
  // The clock of the 60-second floors of the waits. The default reads the
  // steady clock; an unpaced headless run hands the game time of its ticks.
  void SetClock(Clock clock) { clock_ = std::move(clock); }
  float ScriptClock();

  const std::vector<Command>& Commands() const { return commands; }
  // Whether everything has run and the queue is empty.
  bool Finished() const { return nextIndex >= commands.size() && queue.empty(); }

  // --- the pieces of the queue runners (also used by the pad bot) ----------
  static float StickForAngle(float angleError, float deadZone);
  void ResolveStepFrame(Game& game, Step& step);
  bool FindEntityTransform(Game& game, const std::string& name, glm::mat4& out);
  bool FaceTarget(Game& game, const Step& step, glm::vec3& point);
  Stage* NearestStartDoorStage(Game& game);
  // The front "goto" step once; true while it goes on, else it removed the step.
  bool DirectGoto(std::uint64_t frame, Game& game, InputState& input);
  bool PadGoto(std::uint64_t frame, Game& game, Step& step, BotOutput& output);
  bool PadFace(Game& game, Step& step, BotOutput& output);
  // true while the step must wait.
  bool WaitLoopStep(Game& game, Step& step);
  bool WaitArchiveStep(Game& game, Step& step);
  // The "shot" step: dropped after a failed wait, else placeholders filled and queued.
  void TakeShot(Game& game, const std::string& name);
  // Switches the entities named by `pattern` in every loaded stage; the number of matches.
  int SwitchBodies(Game& game, const std::string& pattern, bool on);
  // Places (or, with "off", removes) a script model; the command's form.
  void PlaceModel(std::uint64_t frame, Game& game, const Step& step);
  // Starts a cutscene by name, placed at an entity of the file-frame stage.
  void PlayDemo(std::uint64_t frame, Game& game, const Step& step);
  // Logs the trace line.
  void LogTrace(Game& game, const InputState& input);
  // One run of the front step; true when it finished. `endsRun`: it wrote
  // the move stick; `removed`: it took itself off the queue (a goto). The pad
  // bot runs the kinds that do not steer through it.
  bool RunStep(Step& step, std::uint64_t frame, Game& game, InputState& input, bool& endsRun, bool& removed);

  // --- state (public for the device side and for tests) --------------------
  std::vector<Command> commands;
  std::size_t nextIndex = 0;
  glm::vec2 scriptMove{0.0f};
  bool zoomHeld = false;
  bool actionPulse = false;
  std::uint32_t previousHeld = 0;
  std::deque<Step> queue;  // front first
  bool dropNextShot = false;
  std::string savedState;
  glm::mat4 anchorFrame{1.0f}, loopFrame{1.0f}, fileFrame{1.0f};
  std::int32_t fileFrameStage = -1;
  bool anchorSet = false;
  glm::vec3 lastFeet{0.0f};
  std::int32_t feetStill = 0, feetWaited = 0;
  std::int32_t traceFrames = 0;
  std::uint64_t holdFrame = 0;
  bool holding = false;
  bool holdReleased = false;
  struct Focus {
    bool on = false;
    bool focused = false;
    std::uint64_t start = 0, end = 0;  // end 0: none
  } focus;
  std::int32_t burstLeft = 0, burstIndex = 0;
  std::string burstBase;
  std::uint64_t stuckCount = 0;
  glm::vec3 stuckFeet{0.0f};
  std::int32_t faceSettle = 0;
  float faceYaw = 0.0f;
  ViewRequests requests;
  std::uint64_t currentFrame = 0;  // the frame of the running call

 private:
  void Dispatch(const Command& command, std::uint64_t frame, Game& game, InputState& input);
  bool RunImmediate(const Command& command, std::uint64_t frame, Game& game, InputState& input);
  // The ghost date's queued kinds ("nerith..." but the request and the rush count).
  bool RunDateStep(Step& step, std::uint64_t frame, Game& game);
  bool QueueStep(const Command& command);
  // "sstep", "sfloor" and "sdemo": true when finished. With a frame bound
  // they are checks (see the file comment).
  bool RunCheckedWait(Step& step, std::uint64_t frame, Game& game, InputState& input);
  void WriteButtons(InputState& input);

  ScriptDevices* devices_ = nullptr;
  std::set<std::string> unknownNamesWarned_;  // command names nothing knows, warned once each
  ScriptGameHooks defaultHooks_;
  ScriptGameHooks* hooks_ = &defaultHooks_;
  GamepadManager* pads_ = nullptr;
  Clock clock_;
};

}  // namespace hv::game
