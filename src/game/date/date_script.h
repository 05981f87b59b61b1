// The date's dialogue script: the file "script.txt" of the program's data
// pack, compiled once into a flat command list, and the runner that walks it.
//
// The file is bytes split into lines at each line feed (numbered from 1; the
// piece after a final line feed is one more, empty line). "#" starts a comment
// that runs to the end of its line; what remains is trimmed of blanks, tabs and
// carriage returns and split into words at runs of blanks and tabs. The first
// word is the command; words and commands are case-sensitive; no byte-order
// mark is recognised (it becomes part of the first word).
//
//   scene <n> <title key>       bg|music|expr|light|cam|fx <name>
//   say <you|nerith|none|glitch> <line key> [expression]
//   wait <seconds>              label <name>        goto <label>
//   if <variable> <op> <number> <label>
//       variable: affection, secrets, flag:<name>, selfie:nerith, selfie:you
//       op: < > <= >= == !=
//   choice [name] / option <key> <affection> [flag:<name>] [goto:<label>] / end
//   selfie                      ending good|bad|true
//
// A choice block (one level) compiles to the Choice command, then each
// option's branch; every branch but the last ends in a generated Goto to the
// first command after "end". An option with "goto:" starts its branch with
// that jump. Labels resolve to command indices at the end of the file, so
// running the script does no lookup by name and never fails: a script that
// runs off its end, or loops without stopping, yields End.
//
// Threads: plain values; a runner reads its script and must not outlive it.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace hv::game {

enum class DateCommandKind : std::uint8_t {
  Scene = 0,
  Backdrop = 1,
  Music = 2,
  Expression = 3,
  Light = 4,
  Camera = 5,
  Effect = 6,
  Say = 7,
  Wait = 8,
  Choice = 9,
  Goto = 10,
  If = 11,
  Ending = 12,
  Selfie = 13,
  None = 14,
};

// One compiled command. Which fields a kind uses:
//   Scene: a = scene number word, b = title key. Backdrop..Effect: a = name.
//   Say: a = speaker, b = line key, c = expression (may be empty).
//   Wait: number = seconds. Choice: a = name, target = index into choices.
//   Goto: a = label (empty for a block exit), target = command index.
//   If: a = variable, b = operator, number = operand, target = command index.
//   Ending: a = "good", "bad" or "true".
struct DateCommand {
  DateCommandKind kind = DateCommandKind::None;
  std::string a;
  std::string b;
  float number = 0.0f;
  std::int32_t target = -1;
  std::int32_t line = 0;  // 1-based script line the command came from
  std::string c;
};

struct DateOption {
  std::string key;            // text key of the option's label
  std::int32_t affection = 0;
  std::string flag;           // set when chosen; empty for none
  std::int32_t first = -1;    // first command of the option's branch
};

struct DateChoice {
  std::string name;
  std::vector<DateOption> options;  // in file order
};

class DateScript {
 public:
  // Clears the script and compiles `text`. False at the first error, with
  // "script line {}: {}" in `error` when it is not null; the commands parsed
  // until then stay (a host starts no runner on them).
  bool Parse(std::string_view text, std::string* error);
  // The command index of a label, -1 when there is none.
  int FindLabel(std::string_view name) const;

  std::vector<DateCommand> commands;
  std::vector<DateChoice> choices;   // in file order
  std::map<std::string, int, std::less<>> labels;
};

// A stage direction passed on the way to a stopping command: kind is one of
// Backdrop to Effect, name its word.
struct DateCue {
  DateCommandKind kind = DateCommandKind::None;
  std::string name;
};

enum class DateStep : std::uint8_t {
  Say = 0,
  Choice = 1,
  Wait = 2,
  Scene = 3,
  Ending = 4,
  Selfie = 5,
  End = 6,
};

// The interpreter state over one parsed script.
class DateRunner {
 public:
  // Commands that continue (cues, jumps, tests) run in one Step at most.
  static constexpr int kStepBudget = 100000;

  explicit DateRunner(const DateScript* script = nullptr) : script(script) {}

  void Reset();
  // Runs from `next` until a command needs the host: Say, Wait, Scene,
  // Selfie, Choice (the runner stays on it), Ending (later steps give End) or
  // the end of the list. Stage directions passed are appended to `cues`.
  DateStep Step(std::vector<DateCue>& cues);
  // Applies option `index` of the choice the runner stands on and moves to
  // its branch; false, changing nothing, when it stands on none or the index
  // is out of range.
  bool Choose(int index);
  const DateCommand* CurrentCommand() const;
  // The choice the runner stands on; null unless the current command is a
  // Choice, next equals current and its target is a valid choice index.
  const DateChoice* CurrentChoice() const;
  // Evaluates an If command against the runner's state.
  bool Test(const DateCommand& command) const;

  const DateScript* script = nullptr;
  std::int32_t next = 0;
  std::int32_t current = -1;
  std::int32_t affection = 0;
  std::int32_t choicesMade = 0;
  std::set<std::string, std::less<>> flags;
  std::map<std::string, std::int32_t, std::less<>> selfieValues;  // "selfie:nerith", "selfie:you"
  std::string ending;  // empty until an Ending is reached
};

}  // namespace hv::game
