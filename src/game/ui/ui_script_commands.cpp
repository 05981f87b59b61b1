// The input script's UI operations: one op word, an argument and a list of
// numbers carried out against the game and the loaded game UI. The op words
// (Game::IsUiCommand) are matched by their exact bytes. Ops that act on the game (fades, subtitles,
// brightness, frame options, overlay, captions, the street light, the photo
// puzzle) run without a game UI; the others do nothing without one but still
// count as done. Every op it knows ends with the info line
// "ui script: {op} {argument}".
//
// Numbers come from the script as floats and may be anything a float reads
// as; every one taken as an integer is truncated toward 0 inside int's range
// (nan gives 0), so no conversion can overflow.
//
// Main thread only.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "core/log.h"
#include "game/scripts/nazo.h"
#include "game/session/game.h"
#include "game/ui/game_ui.h"
#include "game/ui/ui_input.h"
#include "ui/graphs/ui_graph_store.h"
#include "vfs/vfs.h"
#include "vfs/zelk_package.h"

namespace hv::game {

namespace {

// The demo UI graph that the script's "demoui" forms act on.
constexpr std::uint64_t kScriptGraph = 1;

struct Caption {
  std::string_view word;
  std::uint32_t id;
};
constexpr Caption kCaptions[] = {
    {"xmark", 0x4AF4F3D4},  {"hello", 0x4FA7C4BD},  {"hole", 0xF124B2D3},   {"photo", 0xCE86DEBA},
    {"ending", 0x7D33E7DF}, {"teaser", 0x99242989}, {"preface", 0xD62FBBDA},
};

struct FlagWord {
  std::string_view word;
  int flag;
};
constexpr FlagWord kFlagWords[] = {
    {"vertical", ui_flag::kVertical}, {"horizontal", ui_flag::kHorizontal}, {"zoom", ui_flag::kZoom},
    {"unzoom", ui_flag::kUnzoom},     {"close", ui_flag::kClose},           {"accept", ui_flag::kAccept},
    {"back", ui_flag::kBack},         {"pc", ui_flag::kPc},                 {"column", ui_flag::kColumn},
    {"tabprev", ui_flag::kTabPrev},   {"tabnext", ui_flag::kTabNext},       {"donate", ui_flag::kDonate},
    {"update", ui_flag::kUpdate},     {"crosshair", ui_flag::kCrosshair},   {"survivalpromo", ui_flag::kSurvivalPromo},
};

struct BitWord {
  std::string_view word;
  std::uint32_t bit;
};
constexpr BitWord kDirectionWords[] = {
    {"up", ui_direction::kUp}, {"down", ui_direction::kDown}, {"left", ui_direction::kLeft},
    {"right", ui_direction::kRight}};
constexpr BitWord kMusicWords[] = {{"musicback", ui_music::kBack},
                                   {"musicforward", ui_music::kForward},
                                   {"musicrestart", ui_music::kRestart},
                                   {"musicloop", ui_music::kLoop}};
constexpr BitWord kArmoryWords[] = {
    {"armorytab", ui_armory::kTab}, {"armoryreplay", ui_armory::kReplay}, {"armoryall", ui_armory::kAll}};

float Number(std::span<const float> numbers, std::size_t i, float fallback) {
  return i < numbers.size() ? numbers[i] : fallback;
}

// Truncated toward 0 and held inside int's range; nan gives 0.
int ToInt(float v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(std::trunc(static_cast<double>(v)), -2147483648.0, 2147483647.0));
}

// The key word's bit or flag set in `record`; the direction goes to the
// held mask or, for a tap, to the tap mask. Any other word sets nothing.
void SetKeyWord(UiInput& record, std::string_view word, bool tap) {
  for (const BitWord& d : kDirectionWords) {
    if (d.word == word) (tap ? record.directionTap : record.directionHold) |= d.bit;
  }
  for (const FlagWord& f : kFlagWords) {
    if (f.word == word) record.flags[static_cast<std::size_t>(f.flag)] = 1;
  }
  for (const BitWord& m : kMusicWords) {
    if (m.word == word) record.music |= m.bit;
  }
  for (const BitWord& a : kArmoryWords) {
    if (a.word == word) record.armory[a.bit] = 1;
  }
}

// The argument read as the C library's base-16 conversion reads it: an
// optional "0x", then hexadecimal digits up to the first other character.
std::uint64_t HexCode(std::string_view argument) {
  const std::string text(argument);
  return static_cast<std::uint64_t>(std::strtoull(text.c_str(), nullptr, 16));
}

void RunDemoUi(GameUi& ui, std::string_view argument) {
  if (argument.ends_with(".fpk") || argument.ends_with(".fpkd")) {
    // Loaded and dropped at once: the package stays in the file system's
    // cache for the demo that needs it.
    if (ui.vfs != nullptr) (void)ui.vfs->LoadPackage(argument);
    return;
  }
  ui::UiGraphStore* graphs = ui.demoUi;
  if (graphs == nullptr) return;
  if (argument.starts_with("/")) {
    graphs->CreateDemoGraph({}, kScriptGraph, argument);
  } else if (argument == "start") {
    graphs->StartDemoGraph(kScriptGraph);
  } else if (argument == "clear") {
    graphs->Clear();
  } else {
    graphs->FireEvent(kScriptGraph, HexCode(argument), -1);
  }
}

}  // namespace

bool Game::RunUiCommand(std::string_view op, std::string_view argument, std::span<const float> numbers) {
  if (!IsUiCommand(op)) return false;
  GameUi* ui = GameUi::Active();

  if (op == "menu") {
    if (ui != nullptr && ui->optionMenu.state == OptionMenu::kClosed) ui->OpenMenu(*this, false, argument == "pc");
  } else if (op == "menukey" || op == "menutap") {
    if (ui != nullptr) {
      const bool tap = op == "menutap";
      UiInput record;
      SetKeyWord(record, argument, tap);
      if (tap && argument == "pc") {
        if (!ui->optionMenu.OpenPcPage(*this)) {
          LogWarn("input script: sui menutap pc found no console page of an open option menu to leave");
        }
        record.flags[ui_flag::kPc] = 0;
      } else if (tap && argument == "resume") {
        ui->optionMenu.Close();
      }
      ui->AddInput(record);
    }
  } else if (op == "menupoint" || op == "menuclick") {
    if (ui != nullptr) {
      UiInput record;
      record.hasPointer = 1;
      record.pointerX = Number(numbers, 0, 0.0f);
      record.pointerY = Number(numbers, 1, 0.0f);
      if (op == "menuclick") record.clicks[ui_click::kClick] = 1;
      ui->AddInput(record);
    }
  } else if (op == "menuwheel") {
    if (ui != nullptr) {
      UiInput record;
      record.wheel = Number(numbers, 0, 0.0f);
      ui->AddInput(record);
    }
  } else if (op == "pcset") {
    const bool set = ui != nullptr && ui->optionMenu.pcMenu.ApplyByKey(argument, ToInt(Number(numbers, 0, 0.0f)));
    if (!set) LogWarn("input script: sui pcset {} found no PC settings row", argument);
  } else if (op == "pcfocus") {
    const bool focused = ui != nullptr && ui->optionMenu.pcMenu.FocusByKey(argument);
    if (!focused) LogWarn("input script: sui pcfocus {} found no PC settings row", argument);
  } else if (op == "support") {
    if (ui != nullptr) ui->supportScriptUse = true;
  } else if (op == "notice") {
    if (ui != nullptr) {
      std::string text(argument);
      if (!numbers.empty()) text = fmt::format("{}{}{}", argument, '\x1f', ToInt(numbers[0]));
      ui->QueueNotice(std::move(text));
    }
  } else if (op == "subtitle") {
    if (ui != nullptr) ui->AddScriptSubtitle(argument, Number(numbers, 0, 0.0f));
  } else if (op == "fade") {
    const float seconds = Number(numbers, 0, 1.0f);
    if (argument == "strong") {
      fade.StrongFadeOut(seconds);
    } else if (argument == "in") {
      fade.FadeIn(seconds);
    } else {
      fade.FadeOut(seconds);
    }
  } else if (op == "fadecolor") {
    std::array<int, 4> rgba{0, 0, 0, 255};
    for (std::size_t i = 0; i < std::min<std::size_t>(numbers.size(), 4); ++i) {
      rgba[i] = std::clamp(ToInt(numbers[i]), 0, 255);
    }
    fade.SetColor(rgba[0], rgba[1], rgba[2], rgba[3]);
  } else if (op == "subs") {
    options.subtitles = !numbers.empty() && numbers[0] != 0.0f;
    // The language indexes per-language tables everywhere it is read.
    if (numbers.size() >= 2) options.language = std::clamp(ToInt(numbers[1]), 0, 13);
  } else if (op == "brightness") {
    options.brightness = std::clamp(ToInt(Number(numbers, 0, 0.0f)), 0, 10);
  } else if (op == "subliminal") {
    fade.SetFrameOption(ToInt(Number(numbers, 0, 0.0f)), Number(numbers, 1, 0.0f) != 0.0f,
                        Number(numbers, 2, 0.0f) != 0.0f);
  } else if (op == "overlay") {
    fade.overlayTexture = std::string(argument);
  } else if (op == "caption") {
    for (const Caption& c : kCaptions) {
      if (c.word == argument) ShowCaption(c.id);
    }
  } else if (op == "streetlight") {
    PressFlashlight();
  } else if (op == "photoactive") {
    if (puzzles) puzzles->Activate(Nazo::kPhoto);
  } else if (op == "demoui") {
    if (ui != nullptr) RunDemoUi(*ui, argument);
  }
  LogInfo("ui script: {} {}", op, argument);
  return true;
}

}  // namespace hv::game
