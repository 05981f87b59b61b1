/*
 * Evaluates scripted checks one at a time: the words and numbers of a check are wrapped in Args,
 * the first word picks a function, and that function returns an Outcome with what was found and
 * whether it matches. The kinds that read the world or the input state sit in the table behind
 * Checks(); the gamepad and rumble kinds are handled in Expect itself, because they need the
 * devices the object borrows. Expect then logs and counts the Outcome, whichever path made it.
 * CompareSessionState shares those counters and keeps its saved dump between calls, so a save has
 * to come before a comparison that is to pass.
 */
#include "game/script_devices/expectations.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "core/log.h"
#include "input/pads/gamepad_manager.h"
#include "input/pads/virtual_pads.h"

namespace hv::game {
namespace {

// One script word and the bit it stands for; ExpectButtonMask searches the two tables below in
// order.
struct NamedBit {
  std::string_view name;
  std::uint32_t bit;
};
// The two tables number their bits differently: "l1" is 0x2 here but 0x40 in the raw table, and
// "select" is 0x40 here but 0x200 there. A mask is therefore only meaningful against the input
// word its table belongs to.
constexpr NamedBit kGameNames[] = {
    {"zoom", 0x1},   {"l1", 0x2},     {"r1", 0x4},       {"triangle", 0x8},   {"l3", 0x10},       {"action", 0x20},
    {"select", 0x40}, {"lookup", 0x80}, {"lookdown", 0x100}, {"lookleft", 0x200}, {"lookright", 0x400},
};
// Words found only here, such as "cross" or "l2", give no mask to "held" and "pressed", so those
// checks fail for them.
constexpr NamedBit kRawNames[] = {
    {"square", 0x1}, {"cross", 0x2},  {"circle", 0x4}, {"triangle", 0x8}, {"l2", 0x10},    {"r2", 0x20},
    {"l1", 0x40},    {"r1", 0x80},    {"start", 0x100}, {"select", 0x200}, {"l3", 0x400},  {"r3", 0x800},
    {"up", 0x1000},  {"down", 0x2000}, {"left", 0x4000}, {"right", 0x8000},
};

// The arguments of one check. A word or number the check does not have
// reads as empty text or 0, and a check without its first number wants false.
// A check that compares text after its name is listed in the script's parser
// (TextCheck in input_script.cpp), which keeps such tokens as words even when
// they read as numbers.
struct Args {
  // Both members are references to the caller's vectors, and the views returned below point into
  // the same strings, so an Args must not outlive the call that made it.
  const std::vector<std::string>& words;
  const std::vector<float>& numbers;
  std::string_view Word(std::size_t i) const { return i < words.size() ? std::string_view(words[i]) : ""; }
  std::string_view kind() const { return Word(0); }
  std::string_view name() const { return Word(1); }
  std::string_view text() const { return Word(2); }
  // The words from the i-th on, joined by one blank: a text of several words.
  std::string WordsFrom(std::size_t i) const {
    std::string out;
    // A start past the last word runs no iteration and gives empty text, which is how a check can
    // ask for an empty value.
    for (std::size_t w = i; w < words.size(); ++w) {
      if (!out.empty()) out += ' ';
      out += words[w];
    }
    return out;
  }
  // A missing number and a written 0 look the same here; a check that must tell them apart asks
  // Has first. Has takes a count, not an index: Has(3) means that N(2) exists.
  float N(std::size_t i) const { return i < numbers.size() ? numbers[i] : 0.0f; }
  bool Has(std::size_t n) const { return numbers.size() >= n; }
  // Anything but zero means true, so 0.5, -1 and nan all want true.
  bool Want() const { return !numbers.empty() && numbers[0] != 0.0f; }
  // Whether `value` equals the i-th number truncated toward 0; never true
  // for nan or a number beyond every int.
  bool IntIs(std::size_t i, double value) const { return value == std::trunc(static_cast<double>(N(i))); }
};

// A float truncated toward 0 and held inside int's range (nan gives 0).
int SaturatedInt(float v) {
  // This has to come before the clamp: std::clamp hands nan through, and converting nan to int is
  // undefined.
  if (std::isnan(v)) return 0;
  // The work is done in double because float cannot hold 2147483647 exactly. For example, -2.7
  // gives -2 and 1e30 gives 2147483647.
  const double t = std::trunc(static_cast<double>(v));
  return static_cast<int>(std::clamp(t, -2147483648.0, 2147483647.0));
}

// Makes flags print as 0 or 1, where fmt would write a bool as true or false; "pcscroll" also
// builds its flag number from it.
int Bit(bool b) { return b ? 1 : 0; }

// What a check found and whether that is what was wanted. The description is logged for passes and
// failures alike, so it tells the state found, not the verdict.
struct Outcome {
  std::string description;
  bool pass = false;
};

// A sound event id written in hexadecimal ("1234", "0x1234"); none when the
// word is not one that fits in 32 bits.
std::optional<std::uint32_t> HexId(std::string_view word) {
  // The prefix is dropped by hand because std::from_chars does not accept one in base 16. A bare
  // "0x" keeps it, is read as "0" with the "x" left over, and is rejected below.
  if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) word.remove_prefix(2);
  std::uint32_t id = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), id, 16);
  // Three ways to fail: nothing to read, a parse error (a value past 32 bits such as "100000000"
  // counts as one), and leftover characters as in "12g4".
  if (word.empty() || ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return id;
}

// The result points into the rows held by `ui`, so callers keep their UiView in a local for as
// long as they use the row. Null means either no UI or no such row, and the first row wins if a
// key occurs twice.
const PcRowView* FindRow(const std::optional<UiView>& ui, std::string_view key) {
  if (!ui) return nullptr;
  for (const PcRowView& r : ui->pc.rows) {
    if (r.key == key) return &r;
  }
  return nullptr;
}

// The key at an index, or empty text when the index is negative or past the list, so callers can
// pass an index they have not checked.
std::string KeyAt(const PcRowView& row, int index) {
  return index >= 0 && static_cast<std::size_t>(index) < row.valueKeys.size()
             ? row.valueKeys[static_cast<std::size_t>(index)]
             : std::string();
}

using Check = std::function<Outcome(const Args&, ExpectWorld&, const InputState&)>;

// Tests one button bit in the input word the kind selects; that same kind selects the name table.
// With in.held at 0x24, "held r1 1" takes mask 0x4, finds the bit set and passes.
Outcome Buttons(const Args& a, const InputState& in) {
  const std::string_view k = a.kind();
  const bool game = k == "held" || k == "pressed";
  const std::uint32_t word = k == "held" ? in.held : k == "pressed" ? in.pressed : k == "raw" ? in.raw : in.raw_pressed;
  const std::uint32_t mask = ExpectButtonMask(a.name(), game);
  const bool bit = (word & mask) != 0;
  // An unknown name has mask 0 and would always read as not pressed; without the mask test a
  // misspelled button would satisfy every check that wants 0.
  return {fmt::format("{} {} is {} (word {:#x})", k, a.name(), Bit(bit), word), mask != 0 && bit == a.Want()};
}

// Compares the stick with a wanted point by straight-line distance, not axis by axis. With the
// default tolerance, wanting (0.5 0) and finding (0.51 0.01) gives a distance of about 0.014 and
// passes. Numbers left out read as 0, so the bare kind expects a centred stick.
Outcome Stick(const Args& a, const InputState& in) {
  const auto& v = a.kind() == "lstick" ? in.move : in.look;
  const float tolerance = a.Has(3) ? a.N(2) : 0.02f;
  const float d = std::hypot(v[0] - a.N(0), v[1] - a.N(1));
  return {fmt::format("{} ({:.3f} {:.3f})", a.kind(), v[0], v[1]), d <= tolerance};
}

// With no number the rate must be about 0, with one it must be within 0.01 of that number, and a
// second number replaces the 0.01. "moverate 0.5 0.1" passes at 0.45 and fails at 0.7.
Outcome MoveRate(const Args& a, ExpectWorld& w) {
  const float rate = w.MovementRate();
  const bool pass = a.numbers.empty() ? std::fabs(rate) <= 0.01f
                                      : std::fabs(rate - a.N(0)) <= (a.Has(2) ? a.N(1) : 0.01f);
  return {fmt::format("movement rate {:.3f}", rate), pass};
}

Outcome GimmickCheck(const Args& a, ExpectWorld& w) {
  const std::optional<GimmickView> g = w.Gimmick(a.name());
  // A missing gimmick fails even when the script wants it not drawn, so a wrong name cannot pass
  // as "not drawn".
  if (!g) return {fmt::format("gimmick {} missing", a.name()), false};
  // Only `drawn` decides the result; the other fields are logged to help explain it.
  return {fmt::format("gimmick {} drawn {} (enabled {} shown {} placed {} active {} mesh {} views {} hidden meshes {} "
                      "motion {})",
                      a.name(), Bit(g->drawn), Bit(g->enabled), Bit(g->shown), Bit(g->placed), Bit(g->active),
                      Bit(g->mesh), g->views, g->hiddenMeshes, g->motion),
          g->drawn == a.Want()};
}

// The entry is the first number and the wanted state the second, so Want(), which reads the first,
// does not fit here.
Outcome Unlocked(const Args& a, ExpectWorld& w) {
  const auto entry = static_cast<std::uint32_t>(SaturatedInt(a.N(0)));
  // While unlocks are not tracked every entry counts as unlocked, whatever its number.
  bool unlocked = true;
  if (w.LoopUnlockTracking()) {
    const std::optional<std::uint32_t> mask = w.LoopUnlockMask();
    // The range test comes first because shifting a 32-bit value by 32 or more is undefined; a
    // negative entry has become a huge unsigned one and stops there too. No mask means locked.
    // With mask 0x5, entry 2 is unlocked and entry 1 is locked.
    unlocked = entry < 32 && mask && ((*mask >> entry) & 1u) != 0;
  }
  return {fmt::format("loop browser entry {} {}", entry, unlocked ? "unlocked" : "locked"),
          unlocked == (a.N(1) != 0.0f)};
}

// Checks what the row displays at this moment, where "pcvalue" and "pcvaluekey" read the row's own
// value index even during an edit.
Outcome PcShown(const Args& a, ExpectWorld& w) {
  const std::optional<UiView> ui = w.Ui();
  const PcRowView* row = FindRow(ui, a.name());
  if (row == nullptr) return {fmt::format("PC setting {} shows -1 (missing), greyed 0, note ", a.name()), false};
  // While this row is under edit the index comes from the edit; otherwise it is the row's own.
  const int index = ui->pc.editingKey == row->key ? ui->pc.editingIndex : row->valueIndex;
  // Both the index and the shown text must match; the greyed flag and the note's key are only
  // logged.
  return {fmt::format("PC setting {} shows {} ({}), greyed {}, note {}", a.name(), index, row->shownText,
                      Bit(row->shownGreyed), KeyAt(*row, index)),
          a.IntIs(0, index) && row->shownText == a.text()};
}

// The table is built on the first call and kept for the rest of the run. Its keys view string
// literals, so they stay valid, and the lambdas capture nothing: all state arrives with each call.
// A new kind needs an entry here unless it uses the borrowed devices.
const std::unordered_map<std::string_view, Check>& Checks() {
  static const std::unordered_map<std::string_view, Check> checks = {
      {"held", [](const Args& a, ExpectWorld&, const InputState& in) { return Buttons(a, in); }},
      {"pressed", [](const Args& a, ExpectWorld&, const InputState& in) { return Buttons(a, in); }},
      {"raw", [](const Args& a, ExpectWorld&, const InputState& in) { return Buttons(a, in); }},
      {"rawpressed", [](const Args& a, ExpectWorld&, const InputState& in) { return Buttons(a, in); }},
      {"fastwalk",
       [](const Args& a, ExpectWorld&, const InputState& in) {
         const bool on = in.fast_walk != 0;
         return Outcome{fmt::format("{} {}", a.kind(), Bit(on)), on == a.Want()};
       }},
      {"fastwalkenabled",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.FastWalkEnabled();
         return Outcome{fmt::format("{} {}", a.kind(), Bit(on)), on == a.Want()};
       }},
      {"moverate", [](const Args& a, ExpectWorld& w, const InputState&) { return MoveRate(a, w); }},
      {"gimmickmotion",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // Without the gimmick the check fails even if the script asks for the motion "missing";
         // that word is only for the log.
         const std::optional<GimmickView> g = w.Gimmick(a.name());
         return Outcome{fmt::format("gimmick {} motion {}", a.name(), g ? g->motion : "missing"),
                        g && g->motion == a.text()};
       }},
      {"gimmick", [](const Args& a, ExpectWorld& w, const InputState&) { return GimmickCheck(a, w); }},
      {"ocho",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // Only the state number is compared; visible and killed are there for the log.
         const OchoView o = w.Ocho();
         return Outcome{fmt::format("ocho state {} visible {} killed {}", o.state, Bit(o.visible), Bit(o.killed)),
                        a.IntIs(0, o.state)};
       }},
      {"ocholook",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int phase = w.Ocho().lookPhase;
         return Outcome{fmt::format("ocho look-back phase {}", phase), a.IntIs(0, phase)};
       }},
      {"nerithdate",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.NerithDateRunning();
         return Outcome{fmt::format("nerith date {}", on ? "running" : "not running"), on == a.Want()};
       }},
      {"nerithrushes",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int n = w.NerithRushes();
         return Outcome{fmt::format("nerith rushes {}", n), a.IntIs(0, n)};
       }},
      {"gameplus",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.GamePlusTubShown();
         return Outcome{fmt::format("game+ tub nerith {}", on ? "shown" : "not shown"), on == a.Want()};
       }},
      {"intercom",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // The number of stages is logged, but the check is yes or no: "intercom 1" passes with
         // three active stages as well as with one.
         const int n = w.IntercomStages();
         return Outcome{n >= 1 ? fmt::format("intercom shown in {} active stage(s)", n) : "intercom not shown",
                        (n >= 1) == a.Want()};
       }},
      {"intercomlit",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.IntercomActive();
         return Outcome{fmt::format("intercom {}", on ? "active" : "idle"), on == a.Want()};
       }},
      {"body",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // The value itself is compared, not the word in the log. A body that is absent satisfies
         // a wanted -1, and a value of 2 is logged as visible but does not satisfy a wanted 1.
         const int v = w.BodyVisibility(a.name());
         return Outcome{fmt::format("body {} {}", a.name(), v < 0 ? "missing" : v == 0 ? "hidden" : "visible"),
                        a.IntIs(0, v)};
       }},
      {"hello",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int v = w.HelloWord();
         return Outcome{fmt::format("hello word {}", v), a.IntIs(0, v)};
       }},
      {"speech",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // No UI counts as no speech, so "speech 0" also passes without one.
         const std::optional<UiView> ui = w.Ui();
         const bool on = ui && ui->speaking;
         return Outcome{fmt::format("speech {}", Bit(on)), on == a.Want()};
       }},
      {"handylight",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.HandyLight();
         return Outcome{fmt::format("handy light {}", Bit(on)), on == a.Want()};
       }},
      {"pause",
       [](const Args& a, ExpectWorld&, const InputState& in) {
         const bool on = in.pause_pressed != 0;
         return Outcome{fmt::format("pause {}", Bit(on)), on == a.Want()};
       }},
      {"lstick", [](const Args& a, ExpectWorld&, const InputState& in) { return Stick(a, in); }},
      {"rstick", [](const Args& a, ExpectWorld&, const InputState& in) { return Stick(a, in); }},
      {"menu",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const bool open = ui && ui->menuOpen;
         return Outcome{fmt::format("menu {}", open ? "open" : "closed"), open == a.Want()};
       }},
      {"paused",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.Paused();
         return Outcome{fmt::format("paused {}", Bit(on)), on == a.Want()};
       }},
      {"dialog",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // The fallback is the same word a UiView starts with, so "dialog none" passes both with
         // no UI and with a UI whose dialog is "none". The focus is compared only if the script
         // gives a number.
         const std::string name = ui ? ui->dialog : "none";
         const int focus = ui ? ui->dialogFocus : 0;
         return Outcome{fmt::format("dialog {} focus {}", name, focus),
                        name == a.name() && (!a.Has(1) || a.IntIs(0, focus))};
       }},
      {"page",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // Any page other than 1 reads as 0, and so does having no UI.
         const int page = ui && ui->menuPage == 1 ? 1 : 0;
         return Outcome{fmt::format("menu page {}", page), a.IntIs(0, page)};
       }},
      {"archive",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // An entry that does not exist fails for either wanted value, since neither "open" nor
         // "locked" would be true of it.
         const std::optional<bool> open = w.ArchiveUnlocked(a.name());
         return Outcome{fmt::format("archive entry {} {}", a.name(), !open ? "missing" : *open ? "open" : "locked"),
                        open && *open == a.Want()};
       }},
      {"bugfill",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const bool on = ui && ui->bugFillGreen > 0.0f;
         return Outcome{fmt::format("bug picture side fill {}", on ? "on" : "off"), on == a.Want()};
       }},
      {"viewer",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool open = w.ArchiveViewerOpen();
         return Outcome{fmt::format("archive viewer {}", open ? "open" : "closed"), open == a.Want()};
       }},
      {"unlocked", [](const Args& a, ExpectWorld& w, const InputState&) { return Unlocked(a, w); }},
      {"night",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // Only the loop browser decides; whether the night is kept is just added to the log line.
         const bool open = w.LoopBrowserOpen();
         return Outcome{fmt::format("vudodede devev {}{}", open ? "unlocked" : "locked", w.NightKept() ? ", kept" : ""),
                        open == a.Want()};
       }},
      {"survival",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // At least the wanted count (1 when none is given) of the night's fact.
         const std::optional<std::int32_t> count = w.SurvivalCount(a.name());
         // The wanted count stays a double, so a number beyond every int simply fails instead of
         // overflowing, and nan fails too. "survival kills 2.9" asks for at least 2.
         const double wanted = a.Has(1) ? std::trunc(static_cast<double>(a.N(0))) : 1.0;
         // Having no count is different from a count of 0: "survival kills 0" passes at 0 but
         // fails here.
         if (!count)
           return Outcome{fmt::format("survival {} not counted (no night, or no such count)", a.name()), false};
         return Outcome{fmt::format("survival {} {}", a.name(), *count), static_cast<double>(*count) >= wanted};
       }},
      {"gameplustier",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int tier = w.GamePlusTier();
         return Outcome{fmt::format("game+ tier {}", tier), a.IntIs(0, tier)};
       }},
      {"crosshair",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int shape = w.CrosshairShape();
         return Outcome{fmt::format("crosshair shape {}", shape), a.IntIs(0, shape)};
       }},
      {"pcabsent",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // FindRow also gives null when there is no UI, which would look like an absent row; the
         // has_value test below makes the check fail in that case.
         const bool present = FindRow(ui, a.name()) != nullptr;
         return Outcome{fmt::format("PC setting {} {}", a.name(), present ? "present" : "absent"),
                        ui.has_value() && !present};
       }},
      {"pcabsentvalue",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const PcRowView* row = FindRow(ui, a.name());
         // The row has to exist for the check to pass; a misspelled setting would otherwise seem
         // to lack every value.
         const bool lists = row != nullptr && std::find(row->valueKeys.begin(), row->valueKeys.end(), a.text()) !=
                                                  row->valueKeys.end();
         return Outcome{fmt::format("PC setting {} {} {}", a.name(), lists ? "lists" : "does not list", a.text()),
                        row != nullptr && !lists};
       }},
      {"pcvaluekey",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const PcRowView* row = FindRow(ui, a.name());
         std::string key = "missing";
         // The sign is tested before the cast to an unsigned size. An index outside the keys
         // leaves the placeholder in the log instead of reading past the list.
         if (row != nullptr && row->valueIndex >= 0 && static_cast<std::size_t>(row->valueIndex) < row->valueKeys.size()) {
           key = row->valueKeys[static_cast<std::size_t>(row->valueIndex)];
         }
         return Outcome{fmt::format("PC setting {} holds {}", a.name(), key), row != nullptr && key == a.text()};
       }},
      {"pcdonate",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const int v = ui ? ui->pc.donations : -1;
         return Outcome{fmt::format("PC settings donations {}", v), a.IntIs(0, v)};
       }},
      {"eventid",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<std::uint32_t> id = HexId(a.name());
         // A word that is not an id fails here before the audio is asked, even if the script wants
         // the event not alive.
         if (!id) return Outcome{fmt::format("event '{}' is not a hexadecimal id", a.name()), false};
         // No game audio counts as not alive, so a check wanting 0 passes without it.
         const bool alive = w.EventAlive(*id).value_or(false);
         return Outcome{fmt::format("event {:#x} {}", *id, alive ? "alive" : "not alive"), alive == a.Want()};
       }},
      {"pccursor",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const int n = ui ? ui->pc.selectionSounds : -1;
         // Without numbers no sound may have played. Two numbers are a range with both ends
         // included: "pccursor 1 3" passes for 1, 2 and 3. The -1 used without a UI fails the form
         // without numbers.
         const bool pass = a.numbers.empty() ? n == 0
                                             : std::trunc(static_cast<double>(a.N(0))) <= n &&
                                                   n <= std::trunc(static_cast<double>(a.N(1)));
         return Outcome{fmt::format("PC settings selection sounds {}", n), pass};
       }},
      {"pcscroll",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // Packs the three flags into one number, the first in the lowest bit: true, false, true
         // gives 1 + 4 = 5. The -1 without a UI cannot be mistaken for a set of flags.
         const int v = ui ? Bit(ui->pc.scroll[0]) | Bit(ui->pc.scroll[1]) << 1 | Bit(ui->pc.scroll[2]) << 2 : -1;
         return Outcome{fmt::format("PC settings scroll flags {}", v), a.IntIs(0, v)};
       }},
      {"pctab",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const std::string tab = ui && !ui->pc.tab.empty() ? ui->pc.tab : "none";
         // The strip has the cursor only if there is at least one tab and no row holds it. This
         // part is compared only when the script gives a number; the tab's name is always
         // compared.
         const bool strip = ui && ui->pc.tabCount >= 1 && ui->pc.rowCursor < 0;
         return Outcome{fmt::format("PC settings tab {}, strip {}", tab, Bit(strip)),
                        ui.has_value() && tab == a.name() && (!a.Has(1) || strip == a.Want())};
       }},
      {"pcscreen",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // Having no UI reads like a page without a source, so "pcscreen none" passes for both.
         const std::string screen = ui ? ui->pc.screen : "none";
         return Outcome{fmt::format("PC page shows {}", screen), screen == a.name()};
       }},
      {"pcenabled",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const PcRowView* row = FindRow(ui, a.name());
         // A missing row fails whichever state is wanted.
         return Outcome{fmt::format("PC setting {} {}", a.name(),
                                    row == nullptr ? "missing" : row->enabled ? "enabled" : "disabled"),
                        row != nullptr && row->enabled == a.Want()};
       }},
      {"pcrow",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // The cursor's index is checked at both ends before use, since -1 stands for no row. This
         // check compares the row's label, while the checks that name a setting find it by key.
         const PcRowView* row = ui && ui->pc.cursorRow >= 0 &&
                                        static_cast<std::size_t>(ui->pc.cursorRow) < ui->pc.rows.size()
                                    ? &ui->pc.rows[static_cast<std::size_t>(ui->pc.cursorRow)]
                                    : nullptr;
         return Outcome{fmt::format("PC settings cursor on {}", row != nullptr ? row->label : "nothing"),
                        row != nullptr && row->label == a.name()};
       }},
      {"pcvalue",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const PcRowView* row = FindRow(ui, a.name());
         const int index = row != nullptr ? row->valueIndex : -1;
         std::string key;
         // An empty list must skip the clamp: its upper bound would be -1, below the lower bound
         // 0, which std::clamp does not allow.
         if (row != nullptr && !row->valueKeys.empty()) {
           // The clamped key is only for the log; the result uses the index as it is. With three
           // keys and index 7 the log shows the last key, and the check still needs 7.
           key = KeyAt(*row, std::clamp(index, 0, static_cast<int>(row->valueKeys.size()) - 1));
         }
         return Outcome{fmt::format("PC setting {} = {} ({})", a.name(), index, key),
                        row != nullptr && a.IntIs(0, index)};
       }},
      {"pcnote",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // With no words after the setting's name, the check wants an empty note.
         const PcRowView* row = FindRow(ui, a.name());
         // A note that is a sentence (a blocked choice's reason) is written
         // out as its words.
         return Outcome{fmt::format("PC setting {} note {}", a.name(), row != nullptr ? row->note : "missing"),
                        row != nullptr && row->note == a.WordsFrom(2)};
       }},
      {"pcshown", [](const Args& a, ExpectWorld& w, const InputState&) { return PcShown(a, w); }},
      {"menulang",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         const int v = ui ? ui->menuLanguage : -1;
         return Outcome{fmt::format("option menu text language {}", v), a.IntIs(0, v)};
       }},
      {"prompts",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::optional<UiView> ui = w.Ui();
         // Without a UI the name of family 0 is used. The name is lowered before the comparison
         // but the script's word is not, so scripts have to write it in lower case.
         std::string name = PromptFamilyName(ui ? ui->promptFamily : 0);
         std::transform(name.begin(), name.end(), name.begin(),
                        [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
         return Outcome{fmt::format("option menu prompts {}", name), name == a.name()};
       }},
      {"invert",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // "x" asks for the horizontal axis; any other word, or none, asks for the other one.
         const bool on = w.Invert(a.name() == "x");
         return Outcome{fmt::format("invert {} {}", a.name(), Bit(on)), on == a.Want()};
       }},
      {"mirrorbits",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // The wanted number comes as a float, which holds every whole number exactly only up to
         // 16777216.
         const std::uint32_t bits = w.MirrorBits();
         return Outcome{fmt::format("mirror bits {:#x}", bits), a.IntIs(0, bits)};
       }},
      {"brightness",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int v = w.Brightness();
         return Outcome{fmt::format("brightness {}", v), a.IntIs(0, v)};
       }},
      {"step",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int step = w.ControllerStep();
         return Outcome{fmt::format("controller step {}", step), a.IntIs(0, step)};
       }},
      {"floor",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const std::string floor = w.FloorName();
         // An empty floor name never matches, so "floor" with no name after it fails instead of
         // agreeing with a game that has no floors.
         return Outcome{fmt::format("floor {}", floor.empty() ? "none" : floor), !floor.empty() && floor == a.name()};
       }},
      {"demo",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // The state is compared as a word, so "missing" can be asked for like any other state.
         const std::string state = w.DemoState(a.name());
         return Outcome{fmt::format("demo {} {}", a.name(), state), state == a.text()};
       }},
      {"save",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const SaveView s = w.Saves();
         // The first case that applies names the state, so the order matters: a failed last write
         // is reported as "failed" even if the slot's file exists. Only "written" passes, and only
         // for the floor the script names.
         const std::string_view state = !s.on             ? "off"
                                        : s.floor.empty() ? "none"
                                        : s.lastFailed    ? "failed"
                                        : !s.slotFile     ? "missing"
                                                          : "written";
         return Outcome{fmt::format("save slot {} {} (floor {})", s.slot, state, s.floor.empty() ? "none" : s.floor),
                        state == "written" && s.floor == a.name()};
       }},
      {"credits",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const bool on = w.CreditsRunning();
         return Outcome{fmt::format("credits {}", on ? "running" : "not running"), on == a.Want()};
       }},
      {"subtitles",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         const int v = w.SubtitleLanguage();
         return Outcome{fmt::format("subtitle language {}", v), a.IntIs(0, v)};
       }},
      {"prompt",
       [](const Args& a, ExpectWorld& w, const InputState&) {
         // "data" names the label's own button, drawn as the data has it.
         const std::optional<std::string> shown = w.LabelPrompt();
         const std::string name = !shown ? "nothing" : shown->empty() ? "data" : *shown;
         // "nothing" is only a word for the log; a label that shows nothing fails even if the
         // script asks for that word.
         return Outcome{fmt::format("label prompt {}", name), shown.has_value() && name == a.name()};
       }},
  };
  return checks;
}

}  // namespace

std::uint32_t ExpectButtonMask(std::string_view name, bool game) {
  const NamedBit* begin = game ? std::begin(kGameNames) : std::begin(kRawNames);
  const NamedBit* end = game ? std::end(kGameNames) : std::end(kRawNames);
  // The match is exact, including case. "l1" gives 0x2 with `game` set and 0x40 without.
  const NamedBit* it = std::find_if(begin, end, [name](const NamedBit& n) { return n.name == name; });
  return it != end ? it->bit : 0;
}

// Every branch only fills in the Outcome; counting and logging follow in one place, so no kind can
// skip them.
bool Expectations::Expect(const std::vector<std::string>& words, const std::vector<float>& numbers,
                          std::uint64_t frame, ExpectWorld& world, const InputState& input) {
  const Args a{words, numbers};
  Outcome o;
  const std::string_view kind = a.kind();
  if (kind == "pads") {
    // Without a manager the count is 0, so "pads 0" passes.
    const std::size_t n = manager_ != nullptr ? manager_->PadCount() : 0;
    o = {fmt::format("{} gamepads open", n), a.IntIs(0, static_cast<double>(n))};
  } else if (kind == "rumble" || kind == "norumble") {
    // The pad number is brought into int's range first, as converting a float such as 1e30
    // directly would be undefined.
    const int pad = SaturatedInt(a.N(0));
    const VirtualRumble r = pads_ != nullptr ? pads_->TakeRumble(pad) : VirtualRumble{};
    // Strengths are divided by 257 here and for "rumble" below, so the log and the script use the
    // same scale: 25700 becomes 100 and 65535 becomes 255.
    o.description = fmt::format("pad {} rumble now ({} {}), peak ({} {}), {} calls", pad, r.low / 257, r.high / 257,
                                r.peakLow / 257, r.peakHigh / 257, r.calls);
    // "rumble" takes the two numbers after the pad as minimums for the peaks and ignores the
    // present strength. "norumble" needs both the present values and the peaks at zero, and tests
    // them undivided so that the scale plays no part.
    o.pass = kind == "rumble" ? r.peakLow / 257 >= std::trunc(static_cast<double>(a.N(1))) &&
                                    r.peakHigh / 257 >= std::trunc(static_cast<double>(a.N(2)))
                              : r.low == 0 && r.high == 0 && r.peakLow == 0 && r.peakHigh == 0;
  } else if (const auto it = Checks().find(kind); it != Checks().end()) {
    o = it->second(a, world, input);
  } else {
    // An unknown kind is a counted failure, so a misspelled check shows up in the totals.
    o = {fmt::format("unknown expectation '{}'", kind), false};
  }
  // Counted before the verdict is looked at, so failed checks are part of this number too.
  ++counted_;
  if (o.pass) {
    LogInfo("expect ok frame {}: {}", frame, o.description);
  } else {
    ++failed_;
    // Only the first number is given as wanted; for a check on text or on later numbers, the
    // description has to tell the rest.
    LogError("expect FAILED frame {}: {} (wanted {})", frame, o.description,
             numbers.empty() ? std::string() : fmt::format("{}", numbers[0]));
  }
  return o.pass;
}

void Expectations::CompareSessionState(ExpectWorld& world, std::string_view argument, std::uint64_t frame) {
  // Saving and comparing build the dump the same way, so the two texts have the same layout.
  std::string dump = world.SessionState();
  // The speech line exists only with a UI, so a UI that came or went since the save shows up as a
  // difference.
  if (const std::optional<UiView> ui = world.Ui()) dump += fmt::format("ui speech: {}\n", Bit(ui->speaking));
  // Saving again replaces the earlier dump, and the return comes before the counters.
  if (argument == "save") {
    saved_ = dump;
    LogInfo("input script frame {}: session state saved\n{}", frame, dump);
    return;
  }
  // Lines end at "\n"; text after the last one is not a line.
  const auto lines = [](const std::string& text) {
    // The views point into the text passed in, which works because both callers' strings, saved_
    // and dump, outlive the lists. "a\nb\nc" gives the two lines "a" and "b"; an empty text gives
    // none.
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
      out.emplace_back(text.data() + start, end - start);
      start = end + 1;
    }
    return out;
  };
  const std::vector<std::string_view> was = lines(saved_), now = lines(dump);
  int differing = 0;
  // Lines are paired by position and not realigned. If A B C was saved and the state is now A X B
  // C, the pairs B/X, C/B and (none)/C differ, so one inserted line is reported as three
  // differences.
  for (std::size_t i = 0; i < std::max(was.size(), now.size()); ++i) {
    const std::string_view a = i < was.size() ? was[i] : "(none)";
    const std::string_view b = i < now.size() ? now[i] : "(none)";
    if (a == b) continue;
    LogError("session state differs: saved '{}' now '{}'", a, b);
    ++differing;
  }
  // The whole comparison is one expectation, however many lines differ.
  ++counted_;
  // With nothing saved the comparison fails, even if the fresh dump is empty as well and no line
  // differs.
  if (differing == 0 && !saved_.empty()) {
    LogInfo("expect ok frame {}: session state as saved ({} lines)", frame, now.size());
    return;
  }
  ++failed_;
  LogError("expect FAILED frame {}: session state, {} lines differ{}", frame, differing,
           saved_.empty() ? " (nothing saved)" : "");
}

}  // namespace hv::game
