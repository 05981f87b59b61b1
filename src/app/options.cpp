/*
 * Turns the environment and the command line into an Options value, and derives from it the
 * options of the game session and of a restart. The option table is the single source for the help
 * text and for how many values each name takes; the parser checks that count before it reads a
 * value. Parsing itself prints nothing and ends nothing: it returns a result with an exit code and
 * text, which ParseOptions writes out before it exits. A second walk over the same arguments, made
 * after the first has accepted them, collects the command line for a restart.
 */
#include "app/options.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "app/paths.h"
#include "platform/files.h"
#include "settings/rendering_api.h"
#include "game/session/game_config.h"
#include "update/check/restart_options.h"
#include "platform/env.h"

namespace hv {
namespace {

// The char8_t string makes the path read the bytes as UTF-8 on every platform. Length and pointer
// are passed together, so the text needs no terminating zero.
std::filesystem::path PathFromUtf8(std::string_view text) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

// atoi's reading (leading blanks, a sign, digits up to the first other
// character, 0 when there are none), saturated to the 32-bit range instead of
// wrapping or overflowing.
std::int32_t AtoiSaturated(const char* s) {
  while (*s == ' ' || (*s >= '\t' && *s <= '\r')) ++s;
  bool negative = false;
  // One sign at most is taken: "-5" gives -5, while "+-5" stops at the second sign and gives 0.
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  std::int64_t value = 0;
  for (; *s >= '0' && *s <= '9'; ++s) {
    value = value * 10 + (*s - '0');
    // The cap is 2147483648, one above INT32_MAX, so that its negative is exactly INT32_MIN.
    // Capping at each digit also keeps value * 10 far inside 64 bits however long the number is:
    // "99999999999" ends as 2147483647 and "-99999999999" as -2147483648.
    if (value > static_cast<std::int64_t>(INT32_MAX) + 1) value = static_cast<std::int64_t>(INT32_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(value);
}

// strtol in base 10, narrowed to 32 bits with saturation (long is 64-bit here).
std::int32_t StrtolNarrow(const char* s) {
  errno = 0;
  const long v = std::strtol(s, nullptr, 10);
  // Where long has 32 bits these two tests are never true, and strtol's own clamping gives the
  // same result.
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<std::int32_t>(v);
}

// A float value that must be a number within the float range: strtof also
// reads "inf", "infinity" and "nan" (without ERANGE), which no option takes.
bool ReadFloat(const char* s, float& out) {
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(s, &end);
  // No digits were read. Text after a number is not looked at, so "60hz" reads as 60. On failure
  // `out` keeps its old value.
  if (end == s) return false;
  // Also catches a number too large for a float, such as "1e60", for which strtof returns
  // infinity.
  if (!std::isfinite(v)) return false;
  out = v;
  return true;
}

// The highest --tick-rate and --display-rate. Above it a tick or a display
// frame is shorter than the loop's steps can follow: the frame loop runs at
// most 8 ticks a frame, and a display rate near infinity gives frames of no
// time, so a paced run would never tick.
constexpr float kMaxRateHz = 1000.0f;

// What a refused command line ends with: the process exit code and the full text for stderr.
struct ParseError {
  int exitCode;
  std::string err;
};

std::string UsageText() {
  std::string text = "Halvane [options]\n\nWithout options the game starts. Options:\n";
  // Names are padded to 22 characters; a longer one is printed whole and pushes its help text to
  // the right.
  for (const auto& row : OptionTable()) text += fmt::format("  {:<22} {}\n", row.name, row.help);
  return text;
}

// Puts the reason before the whole option list and uses exit code 2, which tells a bad command
// line from the 0 of --help.
ParseError Usage(const std::string& reason) { return {2, fmt::format("Halvane: {}\n\n", reason) + UsageText()}; }

// The options whose value is a file or folder of the file system (the game
// folder, hv.ini, saves, the log, mods, outputs and inputs of tools and
// captures). --input-script is one too, but a restart leaves it out.
bool IsPathOption(std::string_view name) {
  // Names listed here get their values made absolute in the restart command line. An option with a
  // path value that is missing here is passed on as typed, and would then be read relative to the
  // folder the restart begins in.
  static constexpr std::string_view kPathOptions[] = {
      "--game",          "--settings",           "--save-dir",             "--log",
      "--mods",          "--screenshot",         "--audio-capture",        "--make-loop-previews",
      "--museum-previews", "--make-museum-previews", "--make-survival-visions", "--voice-test",
      "--anim-test",
  };
  return std::find(std::begin(kPathOptions), std::end(kPathOptions), name) != std::end(kPathOptions);
}

}  // namespace

// The number in each row is the count of values: 0 for a flag, -1 for one optional value; -2 must
// stay unused because OptionArgCount returns it for an unknown name. A new option needs a row here
// and a branch in ParseCommandLine. Without the row it is refused as unknown, and without the
// branch it is accepted and does nothing. The table is built on the first call and lives until the
// program ends, so references to it stay valid.
const std::vector<OptionRow>& OptionTable() {
  static const std::vector<OptionRow> table = {
      {"--help", 0, "print this list and exit (also -h)"},
      {"--game", 1, "<folder> your extracted Halvane game folder (any name, for example CUSA58203)"},
      {"--settings", 1, "<file> hv.ini to use instead of data/hv.ini next to the executable"},
      {"--save-dir", 1, "<folder> where saves go"},
      {"--no-save", 0, "do not write saves"},
      {"--log", 1,
       "<file> the log file (default: data/hv.log next to the executable, or the working folder for tools and "
       "--headless)"},
      {"--mods", 1, "<folder> the mods folder to use"},
      {"--no-mods", 0, "start without mods"},
      {"--no-update-check", 0, "do not look for updates"},
      {"--fake-update", 1, "<version> pretend this version was released (tests)"},
      {"--update-now", 0, "tests: start the in-game update as soon as one is offered (docs/updates.md)"},
      {"--vr", 0, "the experimental VR mode (an OpenXR runtime and a headset; docs/vr.md)"},
      {"--no-vr", 0, "no VR mode whatever hv.ini says"},
      {"--backend", 1, "<vulkan|d3d12> the graphics API for this run (hv.ini [display] rendering_api otherwise)"},
      {"--no-vsync", 0, "present without waiting for vertical sync"},
      {"--width", 1, "<pixels> window width"},
      {"--height", 1, "<pixels> window height"},
      {"--debug", 0, "debug panel and developer UI"},
      {"--dev-ui", 0, "developer UI (Tab toggles the debug panel)"},
      {"--validation", 0, "graphics API validation layers"},
      {"--headless", 0, "no window: run the given number of frames and exit (tests)"},
      {"--frames", 1, "<n> frames of a headless run"},
      {"--screenshot", 1, "<file> save a screenshot at the end of the run"},
      {"--shot-warmup", 1, "<n> frames before a shot is taken"},
      {"--shot-settle", 0, "wait for the scene to settle before a shot"},
      {"--render-all", 0, "render every frame of a headless run, not only the last"},
      {"--input-script", 1, "<file> scripted input (tools/walkthrough.py routes)"},
      {"--input", 1, "<commands> scripted input given inline"},
      {"--lua", 1, "<frame:code> run Lua at a frame"},
      {"--start-floor", 1, "<fNNN> start on a floor"},
      {"--street-offer", 1, "<walk|restart|never> answer to the street offer"},
      {"--release-locks", 0, "the release build's loop browser locks"},
      {"--third-person", 0, "the experimental third person view on (Extras; hv.ini is not changed)"},
      {"--no-release-locks", 0, "no loop browser locks"},
      {"--make-loop-previews", 1, "<folder> capture the loop previews into a folder and exit"},
      {"--make-museum-previews", 1, "<folder> capture the museum previews into a folder and exit"},
      {"--make-survival-visions", 1, "<folder> capture the survival visions into a folder and exit"},
      {"--museum-previews", 1, "<folder> museum previews to show"},
      {"--seed", 1, "<n> random seed"},
      {"--f160-light", 1, "<red|green|blue|yellow|white|1-100> the f160 light roll"},
      {"--bug-screen", 1, "<-1..6> force the f120 bug screen"},
      {"--tick-rate", 1, "<hz> game tick rate (10 to 1000; lower rates run at 10)"},
      {"--display-rate", 1, "<hz> paced display rate (up to 1000; 0 or less: not paced)"},
      {"--demo-rate", 1, "<rate> cutscene playback rate (above 0)"},
      {"--audio-offline", 0, "render audio offline instead of to a device"},
      {"--audio-period", 1, "<frames> offline audio period"},
      {"--audio-capture", 1, "<file> capture the audio output to a file"},
      {"--trap-log", 0, "log trap evaluation"},
      {"--options-menu", 0, "open the option menu at start"},
      {"--virtual-pads", 0, "only the virtual gamepads of scripted input"},
      {"--list-pads", 0, "list the gamepads and exit"},
      {"--prompts", 1, "<playstation|xbox|nintendo> force the button prompts"},
      {"--camera", 4, "<x y z yaw> start camera (viewer)"},
      {"--stage", 1, "<name> view a stage"},
      {"--top", 0, "top view (viewer)"},
      {"--texture-test", 1, "<name> view a texture"},
      {"--zelk2-test", 1, "<package> parse a zelk2 file and exit"},
      {"--script-test", 0, "run the game's scripts once and exit"},
      {"--anim-test", -1, "[folder] run the animation tests and exit"},
      {"--anim-only", 1, "<name> one animation for --anim-test"},
      {"--voice-test", 1, "<wav | folder | list.txt> run files through the voice recognizer and exit"},
      {"--voice-listen", 1, "<seconds> the microphone through the voice recognizer in the console, then exit"},
      {"--voice-device", 1, "<name> the recording device for the voice recognizer"},
  };
  return table;
}

// The name must match in full; shortened names and the "--name=value" form are unknown. The
// aliases -h and /? have no row, so the parser has to handle them before it asks here.
int OptionArgCount(std::string_view name) {
  for (const auto& row : OptionTable()) {
    if (name == row.name) return row.argCount;
  }
  return -2;
}

void PrintUsage(std::FILE* stream) {
  const std::string text = UsageText();
  std::fwrite(text.data(), 1, text.size(), stream);
}

// Works in four steps whose order matters: the environment's game folder, the arguments from left
// to right, the environment's warm-up count, and last the restart arguments. The first error ends
// the parse. Where an option is repeated, the later value usually replaces the earlier one, but
// each --lua adds an entry.
ParseResult ParseCommandLine(int argc, const char* const* argv) {
  ParseResult result;
  Options& o = result.options;
  // Moves `result` out, and `o` refers into it, so a call must be returned at once and neither may
  // be used afterwards.
  auto fail = [&result](ParseError e) {
    result.ok = false;
    result.exitCode = e.exitCode;
    result.err = std::move(e.err);
    return std::move(result);
  };

  // Read before the arguments so that --game can replace it; that option also clears
  // gameDirFromEnvironment, which keeps the two sources apart.
  const std::string gameEnv = GetEnv("HV_GAME_DIR");
  if (!gameEnv.empty()) {
    o.gameDir = PathFromUtf8(gameEnv);
    o.gameDirGiven = true;
    o.gameDirFromEnvironment = true;
  }

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Help ends the parse on the spot, so errors further right go unnoticed, while an error
    // further left has already been returned. It sets ok to false with exit code 0 because the
    // program must not go on, although nothing failed.
    if (arg == "-h" || arg == "/?" || arg == "--help") {
      result.ok = false;
      result.exitCode = 0;
      result.out = UsageText();
      return result;
    }
    const int n = OptionArgCount(arg);
    if (n == -2) return fail(Usage(fmt::format("unknown option '{}'", arg)));
    // The last value sits at i + n and must be below argc. With --camera at index 1 and argc 5 the
    // values would reach index 5, so the option is refused; argc 6 is just enough. The test on n
    // leaves flags and the optional folder of --anim-test out.
    if (n > 0 && i + n >= argc) {
      return fail(Usage(n == 1 ? fmt::format("{} needs a value", arg) : fmt::format("{} needs {} values", arg, n)));
    }
    // Null for flags and for --anim-test, so a branch may read `value` only if its row in the
    // table has a positive count.
    const char* value = n > 0 ? argv[i + 1] : nullptr;
    auto floatValue = [&](const char* text, float& out) -> bool {
      return ReadFloat(text, out);
    };
    auto badNumber = [&](const char* text) {
      return Usage(fmt::format("{} takes a number within the float range, not '{}'", arg, text));
    };

    // Some branches set more than their own field: --debug turns the developer UI on as well, and
    // --audio-capture and --audio-period both imply offline audio. --vr and --no-vr set separate
    // flags and neither clears the other, whereas --release-locks and --no-release-locks write the
    // same field, so the later one wins.
    if (arg == "--headless") o.headless = true;
    else if (arg == "--validation") o.validation = true;
    else if (arg == "--dev-ui") o.devUi = true;
    else if (arg == "--script-test") o.scriptTest = true;
    else if (arg == "--top") o.topView = true;
    else if (arg == "--no-save") o.noSave = true;
    else if (arg == "--audio-offline") o.audioOffline = true;
    else if (arg == "--trap-log") o.trapLog = true;
    else if (arg == "--options-menu") o.optionsMenu = true;
    else if (arg == "--virtual-pads") o.virtualPads = true;
    else if (arg == "--list-pads") o.listPads = true;
    else if (arg == "--render-all") o.renderAll = true;
    else if (arg == "--shot-settle") o.shotSettle = true;
    else if (arg == "--no-mods") o.noMods = true;
    else if (arg == "--no-update-check") o.noUpdateCheck = true;
    else if (arg == "--update-now") o.updateNow = true;
    else if (arg == "--third-person") o.thirdPerson = true;
    else if (arg == "--vr") o.vr = true;
    else if (arg == "--no-vr") o.noVr = true;
    else if (arg == "--debug") o.debugPanel = o.devUi = true;
    else if (arg == "--no-vsync") { o.vsync = false; o.vsyncGiven = true; }
    else if (arg == "--release-locks") o.releaseLocks = true;
    else if (arg == "--no-release-locks") o.releaseLocks = false;
    else if (arg == "--game") { o.gameDir = PathFromUtf8(value); o.gameDirGiven = true; o.gameDirFromEnvironment = false; }
    else if (arg == "--screenshot") o.screenshot = PathFromUtf8(value);
    else if (arg == "--input-script") o.inputScript = PathFromUtf8(value);
    else if (arg == "--save-dir") o.saveDir = PathFromUtf8(value);
    else if (arg == "--settings") o.settingsFile = PathFromUtf8(value);
    else if (arg == "--log") o.logFile = PathFromUtf8(value);
    else if (arg == "--mods") o.modsDir = PathFromUtf8(value);
    else if (arg == "--audio-capture") { o.audioCapture = PathFromUtf8(value); o.audioOffline = true; }
    else if (arg == "--make-loop-previews") o.makeLoopPreviews = PathFromUtf8(value);
    else if (arg == "--make-museum-previews") o.makeMuseumPreviews = PathFromUtf8(value);
    else if (arg == "--make-survival-visions") o.makeSurvivalVisions = PathFromUtf8(value);
    else if (arg == "--museum-previews") o.museumPreviews = PathFromUtf8(value);
    else if (arg == "--voice-device") o.voiceDevice = value;
    else if (arg == "--zelk2-test") o.zelk2Test = value;
    else if (arg == "--stage") o.stage = value;
    else if (arg == "--texture-test") o.textureTest = value;
    else if (arg == "--input") o.inputInline = value;
    else if (arg == "--start-floor") o.startFloor = value;
    else if (arg == "--fake-update") o.fakeUpdate = value;
    else if (arg == "--lua") o.luaAtFrame.emplace_back(value);
    else if (arg == "--frames") o.frames = AtoiSaturated(value);
    else if (arg == "--width" || arg == "--height") {
      // A side of 0 or below is no size: refused, as a rate not above 0 is.
      const int v = AtoiSaturated(value);
      // Text without a leading number reads as 0, so "abc" and an empty value are refused here
      // too.
      if (v < 1) return fail(Usage(fmt::format("{} takes a size above 0, not '{}'", arg, value)));
      (arg == "--width" ? o.width : o.height) = v;
      // Either side alone sets this.
      o.sizeGiven = true;
    }
    else if (arg == "--seed") o.seed = StrtolNarrow(value);
    else if (arg == "--audio-period") { o.audioPeriod = StrtolNarrow(value); o.audioOffline = true; }
    else if (arg == "--shot-warmup") { const int v = AtoiSaturated(value); o.shotWarmup = v < 1 ? 0 : v; }
    else if (arg == "--bug-screen") {
      const int v = AtoiSaturated(value);
      // Out-of-range values are clamped, not refused: "9" becomes 6 and "-5" becomes -1. Text
      // without a number becomes 0.
      o.bugScreen = v < 0 ? -1 : (v > 6 ? 6 : v);
    } else if (arg == "--f160-light") {
      const std::string_view v = value;
      // The colour words are matched exactly, in lower case, and stand for rolls five apart.
      // Anything else is read as a number and clamped to 0 to 100, so "250" gives 100 and an
      // unknown word gives 0.
      if (v == "red") o.f160Light = 1;
      else if (v == "green") o.f160Light = 6;
      else if (v == "blue") o.f160Light = 11;
      else if (v == "yellow") o.f160Light = 16;
      else if (v == "white") o.f160Light = 21;
      else {
        const int x = AtoiSaturated(value);
        o.f160Light = x < 0 ? 0 : (x > 100 ? 100 : x);
      }
    } else if (arg == "--street-offer") {
      const std::string_view v = value;
      // An unknown word gives 0 and no error.
      o.streetOffer = v == "walk" ? 1 : v == "restart" ? 2 : v == "never" ? -1 : 0;
    } else if (arg == "--prompts") {
      const std::string_view v = value;
      PromptOverride p;
      if (v == "playstation") {
        p.style = 1;
      } else if (v == "xbox") {
        p.style = 2;
        // Exactly four letters are copied, without a terminating zero. The Nintendo set below has
        // the same letters with A and B, and X and Y, swapped.
        std::memcpy(p.letters, "ABXY", 4);
      } else if (v == "nintendo") {
        p.style = 3;
        std::memcpy(p.letters, "BAYX", 4);
      }
      o.prompts = p;
    } else if (arg == "--tick-rate") {
      float v = 0;
      if (!floatValue(value, v)) return fail(badNumber(value));
      if (v > kMaxRateHz) return fail(Usage(fmt::format("--tick-rate takes at most 1000 Hz, not '{}'", value)));
      // The two ends differ: a rate above the limit is refused, while one that is too low, even a
      // negative one, is raised to 10. So "5" runs at 10 and "1001" is an error.
      o.tickRate = std::max(v, 10.0f);
    } else if (arg == "--display-rate") {
      float v = 0;
      if (!floatValue(value, v)) return fail(badNumber(value));
      if (v > kMaxRateHz) return fail(Usage(fmt::format("--display-rate takes at most 1000 Hz, not '{}'", value)));
      // Negative rates become 0, so "not paced" has a single value.
      o.displayRate = std::max(v, 0.0f);
    } else if (arg == "--demo-rate") {
      float v = 0;
      if (!floatValue(value, v)) return fail(badNumber(value));
      if (!(v > 0.0f)) return fail(Usage(fmt::format("--demo-rate takes a rate above 0, not '{}'", value)));
      o.demoRate = v;
    } else if (arg == "--camera") {
      for (int k = 0; k < 4; ++k) {
        // Stops at the first bad number and names that one in the message. Earlier numbers may
        // already be in o.camera, but cameraGiven is not set and the parse has failed.
        if (!floatValue(argv[i + 1 + k], o.camera[k])) return fail(badNumber(argv[i + 1 + k]));
      }
      o.cameraGiven = true;
    } else if (arg == "--backend") {
      o.backend = value;
      // The parsed result serves just as a check; o.backend keeps the text as it was typed.
      if (!ParseRenderingApi(o.backend)) {
        return fail(Usage(fmt::format("--backend takes vulkan or d3d12, not '{}'", o.backend)));
      }
    } else if (arg == "--voice-test" || arg == "--voice-listen") {
      // An empty argument passes the count check above, so it is caught here. These two options
      // answer with one short line, without the option list.
      if (*value == '\0') return fail({2, fmt::format("{} needs a value\n", arg)});
      if (arg == "--voice-test") {
        o.voiceTest = PathFromUtf8(value);
      } else {
        const double seconds = std::strtod(value, nullptr);
        // The check below tests both the double and the float: "1e-60" is above 0 as a double but
        // becomes 0 as a float. Text without a number reads as 0 and is refused as well.
        o.voiceListenSeconds = static_cast<float>(seconds);
        // A listen without an end ("inf", or a number past a float's range)
        // would never finish nor flush the recogniser.
        if (!(seconds > 0) || !(o.voiceListenSeconds > 0) || !std::isfinite(o.voiceListenSeconds)) {
          return fail({2, "--voice-listen needs a number of seconds\n"});
        }
      }
    } else if (arg == "--anim-test") {
      o.animTest = true;
      if (i + 1 < argc) {
        const std::string_view next = argv[i + 1];
        // The next argument is the folder unless it starts with two dashes, so a name with a
        // single dash is taken as one. The index moves on here because the count of -1 gives the
        // common step at the end of the loop nothing to skip.
        if (next.size() < 2 || next.substr(0, 2) != "--") ++i;  // the test's folder
      }
      continue;
    } else if (arg == "--anim-only") {
      // consumed; the animation test reads it from the arguments itself
    }
    if (n > 0) i += n;
  }

  // The environment fills in when the count is still 0, so a positive --shot-warmup wins over it,
  // and "--shot-warmup 0" counts as not given.
  if (const char* warm = std::getenv("HV_SHOT_WARMUP"); warm && o.shotWarmup == 0) {
    const int v = AtoiSaturated(warm);
    o.shotWarmup = v > 0 ? v : 0;
  }

  // The command line of a restart after an update. The updater and the
  // restart after an undone update start the game in the install folder, so
  // a path given relative to this run's working folder is made absolute here.
  // Each option is taken with its values, so a value that reads like an option
  // name is kept as a value.
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // The first pass has accepted every argument, so the count cannot be -2 here and the values
    // are known to lie inside argv.
    int n = OptionArgCount(arg);
    if (arg == "--anim-test") {
      // Its folder is optional, as in the parse above.
      const std::string_view next = i + 1 < argc ? argv[i + 1] : "--";
      n = next.size() < 2 || next.substr(0, 2) != "--" ? 1 : 0;
    }
    // A dropped option still has its count added to the index at the end of the loop; otherwise
    // its value would be read as an option of its own.
    const bool dropped = arg == "--update-now" || arg == "--input-script" || arg == "--fake-update";
    if (!dropped) {
      o.restartArgs.emplace_back(arg);
      for (int k = 1; k <= n; ++k) {
        const char* value = argv[i + k];
        // With the working folder /work, "--log run.txt" is kept as "--log /work/run.txt". Values
        // of other options are copied unchanged.
        o.restartArgs.emplace_back(IsPathOption(arg) ? PathUtf8(AbsoluteOrAsGiven(PathFromUtf8(value))) : value);
      }
    }
    i += n;
  }
  result.ok = true;
  return result;
}

// Returns only for a usable command line; help and errors end the process here. Help goes to
// stdout and errors to stderr, each flushed before the exit.
Options ParseOptions(int argc, const char* const* argv) {
  ParseResult r = ParseCommandLine(argc, argv);
  if (!r.ok) {
    if (!r.out.empty()) {
      std::fwrite(r.out.data(), 1, r.out.size(), stdout);
      std::fflush(stdout);
    }
    if (!r.err.empty()) {
      std::fwrite(r.err.data(), 1, r.err.size(), stderr);
      std::fflush(stderr);
    }
    std::exit(r.exitCode);
  }
  return std::move(r.options);
}

// Gives the same text and exit code as a refusal by the parser, and does not return.
void UsageError(const std::string& reason) {
  const ParseError e = Usage(reason);
  std::fwrite(e.err.data(), 1, e.err.size(), stderr);
  std::fflush(stderr);
  std::exit(2);
}

// Copies field by field, so an option the session should see has to be added here as well; until
// then the session keeps its own default for it.
game::MainSessionOptions MainSessionOptionsOf(const Options& options) {
  game::MainSessionOptions session;
  session.saveDir = options.saveDir;
  session.noSave = options.noSave;
  session.headless = options.headless;
  session.optionsMenu = options.optionsMenu;
  session.startFloor = options.startFloor;
  session.seed = options.seed;
  session.trapLog = options.trapLog;
  session.f160Light = options.f160Light;
  session.bugScreen = options.bugScreen;
  session.streetOffer = options.streetOffer;
  session.releaseLocks = options.releaseLocks;
  return session;
}

// Passes on the argument list built at the end of ParseCommandLine, in which relative paths are
// already resolved, so it stays usable from another working folder.
update::RestartOptions RestartOptionsOf(const Options& options) {
  update::RestartOptions restart;
  restart.headless = options.headless;
  restart.restartArgs = options.restartArgs;
  return restart;
}

}  // namespace hv
