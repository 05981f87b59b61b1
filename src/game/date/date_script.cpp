/*
 * Compiles the date's dialogue text into a flat command array, then walks that array by index.
 * Parse splits each line into words, appends commands and notes every named jump, then fills in
 * the jump targets once the whole text is read, because a label may stand below its goto.
 * DateRunner holds the state: Step moves from `next` to a command the host must handle, Choose
 * enters an option's branch, and Test compares affection, flags or selfie values for an If. A
 * runner needs a script whose Parse returned true, since a failed one can leave jump targets at
 * -1.
 */
#include "game/date/date_script.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <fmt/format.h>
#include <utility>

namespace hv::game {

namespace {

// The order mirrors DateCommandKind from Backdrop to Effect: Parse turns position k into kind k +
// 1, so "bg" at 0 becomes 1 and "fx" at 5 becomes 6. Reordering one without the other changes what
// a line means without any error.
constexpr std::string_view kStageWords[] = {"bg", "music", "expr", "light", "cam", "fx"};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Carriage returns count at the ends of a line, so a file with CRLF line ends does not carry one
// into its last word.
bool IsTrimmed(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// The words of one script line: comment cut, ends trimmed, split at runs of
// blanks and tabs (a carriage return inside the line belongs to its word).
void SplitWords(std::string_view line, std::vector<std::string_view>& words) {
  // The words are views into the caller's text, so they last only as long as it does; the commands
  // keep copies.
  words.clear();
  // Cut before trimming, so blanks ahead of a comment go as well. The mark needs no blank before
  // it: "goto a#b" jumps to "a".
  if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
  while (!line.empty() && IsTrimmed(line.front())) line.remove_prefix(1);
  while (!line.empty() && IsTrimmed(line.back())) line.remove_suffix(1);
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !IsBlank(line[i])) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
}

// A base-10 integer using the whole word, with an optional sign.
bool ParseAffection(std::string_view word, std::int32_t& out) {
  // from_chars takes a minus but no plus, so the plus is removed here, and only before a digit:
  // "+5" gives 5, while "+-5" keeps its plus and fails.
  if (word.size() >= 2 && word[0] == '+' && word[1] >= '0' && word[1] <= '9') word.remove_prefix(1);
  if (word.empty()) return false;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, out, 10);
  // The pointer test rejects trailing characters such as "5x"; the error code rejects words
  // without a number and values past 32 bits.
  return ec == std::errc() && ptr == end;
}

// The C library's string-to-float reading: leading blanks skipped, trailing
// characters ignored, no number gives 0.
float ReadFloat(std::string_view word) {
  // strtof needs a terminating zero, which a view into the middle of the text does not have.
  const std::string copy(word);
  return std::strtof(copy.c_str(), nullptr);
}

// Test treats an operator it does not recognise as "!=", so this check is what keeps a mistyped
// one out of a parsed script.
bool IsComparison(std::string_view op) {
  return op == "<" || op == ">" || op == "<=" || op == ">=" || op == "==" || op == "!=";
}

// Any name after "flag:" passes, so a misspelt flag compiles and simply reads as 0 at run time.
bool IsVariable(std::string_view name) {
  return name == "affection" || name == "secrets" || name.starts_with("flag:") || name == "selfie:nerith" ||
         name == "selfie:you";
}

bool IsSpeaker(std::string_view who) { return who == "you" || who == "nerith" || who == "none" || who == "glitch"; }

// A jump waiting for its label. It keeps an index, not a pointer, because `commands` may
// reallocate as it grows, and the line so that a missing label is reported where it was used.
struct Jump {
  std::size_t command;
  std::string label;
  int line;
};

struct OpenBlock {
  int choice = -1;                 // index into choices; -1 when no block is open
  std::vector<std::size_t> exits;  // generated Gotos waiting for "end"
};

}  // namespace

bool DateScript::Parse(std::string_view text, std::string* error) {
  commands.clear();
  choices.clear();
  labels.clear();

  std::vector<Jump> jumps;
  OpenBlock block;
  std::vector<std::string_view> words;
  int lineNumber = 0;
  std::string message;

  // The returned reference holds only until the next append, which may move the vector's storage.
  const auto append = [&](DateCommandKind kind, std::string_view a = {}, std::string_view b = {}) -> DateCommand& {
    DateCommand& command = commands.emplace_back();
    command.kind = kind;
    command.a = a;
    command.b = b;
    command.line = lineNumber;
    return command;
  };
  // One accepted line; false with `message` set on an error.
  const auto parseLine = [&]() -> bool {
    const std::string_view word = words[0];
    const std::size_t count = words.size();
    if (word == "if") {
      // The comma expression stores the message and then yields false. Words beyond the required
      // ones are ignored, here and in most commands.
      if (count < 5) return message = "if <var> <op> <number> <label>", false;
      if (!IsComparison(words[2])) return message = fmt::format("unknown comparison {}", words[2]), false;
      if (!IsVariable(words[1])) return message = fmt::format("unknown variable {}", words[1]), false;
      DateCommand& command = append(DateCommandKind::If, words[1], words[2]);
      // An operand that is not a number reads as 0, so "if affection > lots x" tests against 0.
      command.number = ReadFloat(words[3]);
      jumps.push_back({commands.size() - 1, std::string(words[4]), lineNumber});
    } else if (word == "end") {
      if (block.choice < 0) return message = "end without a choice", false;
      if (choices[block.choice].options.empty()) return message = "a choice without options", false;
      // The current size is the index the next command will get, so the exits land just behind the
      // block. If nothing follows, the target equals the final size and Step reports End.
      for (const std::size_t exit : block.exits) commands[exit].target = static_cast<std::int32_t>(commands.size());
      block = OpenBlock{};
    } else if (word == "say") {
      if (count < 3) return message = "say <who> <key>", false;
      if (!IsSpeaker(words[1])) return message = fmt::format("unknown speaker {}", words[1]), false;
      DateCommand& command = append(DateCommandKind::Say, words[1], words[2]);
      if (count > 3) command.c = words[3];
    } else if (word == "wait") {
      // A wait that never runs out (nan, inf, past the float range) would
      // hold the date for good.
      const float seconds = count < 2 ? 0.0f : ReadFloat(words[1]);
      if (count < 2 || !std::isfinite(seconds)) return message = "wait <seconds>", false;
      append(DateCommandKind::Wait).number = seconds;
    } else if (word == "goto") {
      if (count < 2) return message = "goto <label>", false;
      append(DateCommandKind::Goto, words[1]);
      jumps.push_back({commands.size() - 1, std::string(words[1]), lineNumber});
    } else if (word == "label") {
      if (count < 2) return message = "label <name>", false;
      // A label adds no command; it names the index of whichever comes next. A repeated name keeps
      // its last position, even for jumps written before it, since they resolve after the whole
      // text is read.
      labels.insert_or_assign(std::string(words[1]), static_cast<int>(commands.size()));
    } else if (word == "scene") {
      if (count < 3) return message = "scene <n> <title key>", false;
      append(DateCommandKind::Scene, words[1], words[2]);
    } else if (word == "option") {
      if (block.choice < 0) return message = "option outside a choice", false;
      if (count < 3) return message = "option <key> <affection>", false;
      DateOption option;
      option.key = words[1];
      if (!ParseAffection(words[2], option.affection)) return message = "affection is not a number", false;
      std::string_view jumpLabel;
      // The extra words may come in either order, and a repeated kind overwrites the earlier one.
      // A bare "flag:" or "goto:" leaves an empty string, which counts as absent.
      for (std::size_t i = 3; i < count; ++i) {
        if (words[i].starts_with("flag:")) {
          option.flag = words[i].substr(5);
        } else if (words[i].starts_with("goto:")) {
          jumpLabel = words[i].substr(5);
        } else {
          return message = fmt::format("unknown option word {}", words[i]), false;
        }
      }
      DateChoice& choice = choices[block.choice];
      // Closes the previous option's branch. With the Choice at 0 and one say per option, the
      // first branch is 1, this Goto is 2, the second branch is 3, and "end" sets the Goto's
      // target to 4.
      if (!choice.options.empty()) {
        append(DateCommandKind::Goto);
        block.exits.push_back(commands.size() - 1);
      }
      // Taken after the generated Goto, so the branch does not begin with the previous option's
      // exit, and before the option's own jump, so that jump is its first command.
      option.first = static_cast<std::int32_t>(commands.size());
      choice.options.push_back(std::move(option));
      if (!jumpLabel.empty()) {
        append(DateCommandKind::Goto, jumpLabel);
        jumps.push_back({commands.size() - 1, std::string(jumpLabel), lineNumber});
      }
    } else if (word == "choice") {
      if (block.choice >= 0) return message = "a choice inside a choice", false;
      const std::string name = count > 1 ? std::string(words[1]) : fmt::format("choice{}", choices.size() + 1);
      // Both indices use the size before push_back, which is the slot the new choice will fill.
      append(DateCommandKind::Choice, name).target = static_cast<std::int32_t>(choices.size());
      block.choice = static_cast<int>(choices.size());
      choices.push_back(DateChoice{name, {}});
    } else if (word == "selfie") {
      append(DateCommandKind::Selfie);
    } else if (word == "ending") {
      if (count < 2 || (words[1] != "good" && words[1] != "bad" && words[1] != "true")) {
        return message = "ending good|bad|true", false;
      }
      append(DateCommandKind::Ending, words[1]);
    } else {
      for (std::size_t k = 0; k < std::size(kStageWords); ++k) {
        if (word != kStageWords[k]) continue;
        if (count < 2) return message = fmt::format("{} <name>", word), false;
        append(static_cast<DateCommandKind>(k + 1), words[1]);
        return true;
      }
      return message = fmt::format("unknown command {}", word), false;
    }
    return true;
  };
  const auto fail = [&](int line) {
    if (error != nullptr) *error = fmt::format("script line {}: {}", line, message);
    return false;
  };

  std::size_t start = 0;
  for (;;) {
    // Runs at least once, even for empty text. After a final line feed `start` equals the text's
    // size, which substr accepts, giving an empty line.
    const std::size_t feed = text.find('\n', start);
    const std::string_view line =
        feed == std::string_view::npos ? text.substr(start) : text.substr(start, feed - start);
    ++lineNumber;
    SplitWords(line, words);
    if (!words.empty() && !parseLine()) return fail(lineNumber);
    if (feed == std::string_view::npos) break;
    start = feed + 1;
  }

  if (block.choice >= 0) {
    message = "choice without end";
    return fail(lineNumber);
  }
  // Stops at the first unknown label in file order; jumps after it keep their target of -1.
  for (const Jump& jump : jumps) {
    const int target = FindLabel(jump.label);
    if (target < 0) {
      message = "no label " + jump.label;
      return fail(jump.line);
    }
    commands[jump.command].target = target;
  }
  return true;
}

int DateScript::FindLabel(std::string_view name) const {
  const auto it = labels.find(name);
  return it == labels.end() ? -1 : it->second;
}

// Keeps the script pointer, so the same script can be played again from its first command.
void DateRunner::Reset() {
  next = 0;
  current = -1;
  affection = 0;
  choicesMade = 0;
  flags.clear();
  selfieValues.clear();
  ending.clear();
}

DateStep DateRunner::Step(std::vector<DateCue>& cues) {
  // The budget is per call. A script of "label a" and "goto a" gives End after 100000 jumps, with
  // `next` still inside the loop.
  int budget = kStepBudget;
  for (;;) {
    // A null script counts as empty and gives End at once.
    const std::int32_t size = script == nullptr ? 0 : static_cast<std::int32_t>(script->commands.size());
    if (next < 0 || next >= size) {
      current = -1;
      return DateStep::End;
    }
    current = next;
    const DateCommand& command = script->commands[current];
    switch (command.kind) {
      // `next` moves on before returning while `current` stays, so the host can still read this
      // command through CurrentCommand.
      case DateCommandKind::Scene: ++next; return DateStep::Scene;
      case DateCommandKind::Say: ++next; return DateStep::Say;
      case DateCommandKind::Wait: ++next; return DateStep::Wait;
      case DateCommandKind::Selfie: ++next; return DateStep::Selfie;
      // `next` stays on the Choice, which is how CurrentChoice knows it is unanswered. Calling
      // Step again without Choose returns Choice again.
      case DateCommandKind::Choice: return DateStep::Choice;
      case DateCommandKind::Ending:
        ending = command.a;
        next = size;
        return DateStep::Ending;
      case DateCommandKind::Backdrop:
      case DateCommandKind::Music:
      case DateCommandKind::Expression:
      case DateCommandKind::Light:
      case DateCommandKind::Camera:
      case DateCommandKind::Effect:
        cues.push_back(DateCue{command.kind, command.a});
        ++next;
        break;
      case DateCommandKind::Goto: next = command.target; break;
      case DateCommandKind::If: next = Test(command) ? command.target : next + 1; break;
      case DateCommandKind::None: ++next; break;
    }
    if (--budget <= 0) return DateStep::End;
  }
}

bool DateRunner::Choose(int index) {
  // Choose moves `next` into the branch, so a second call before the next Step finds no current
  // choice and cannot add the affection twice.
  const DateChoice* choice = CurrentChoice();
  if (choice == nullptr || index < 0 || static_cast<std::size_t>(index) >= choice->options.size()) return false;
  const DateOption& option = choice->options[static_cast<std::size_t>(index)];
  // Saturating: a script that loops through one choice many times must not
  // wrap the sum around.
  const std::int64_t sum = std::int64_t{affection} + option.affection;
  // The 64-bit sum is exact before the clamp: 2147483647 + 5 gives 2147483652, which is cut back
  // to 2147483647.
  affection = static_cast<std::int32_t>(
      std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  // The flags are a set, so choosing the same one again does not raise the "secrets" count.
  if (!option.flag.empty()) flags.insert(option.flag);
  ++choicesMade;
  next = option.first;
  return true;
}

const DateCommand* DateRunner::CurrentCommand() const {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (script == nullptr || current < 0 || static_cast<std::size_t>(current) >= script->commands.size()) return nullptr;
  return &script->commands[static_cast<std::size_t>(current)];
}

const DateChoice* DateRunner::CurrentChoice() const {
  const DateCommand* command = CurrentCommand();
  if (command == nullptr || command->kind != DateCommandKind::Choice || next != current) return nullptr;
  if (command->target < 0 || static_cast<std::size_t>(command->target) >= script->choices.size()) return nullptr;
  return &script->choices[static_cast<std::size_t>(command->target)];
}

bool DateRunner::Test(const DateCommand& command) const {
  const std::string_view variable = command.a;
  float value = 0.0f;
  if (variable == "affection") {
    value = static_cast<float>(affection);
  } else if (variable == "secrets") {
    // Counts the distinct flags set so far, whatever their names.
    value = static_cast<float>(flags.size());
  } else if (variable.starts_with("flag:")) {
    value = flags.contains(variable.substr(5)) ? 1.0f : 0.0f;
  } else if (variable.starts_with("selfie:")) {
    // The map's keys include the "selfie:" prefix, so the whole variable name is looked up. Before
    // a photo is taken the value is 0, the same as a neutral face.
    const auto it = selfieValues.find(variable);
    value = it == selfieValues.end() ? 0.0f : static_cast<float>(it->second);
  }
  const std::string_view op = command.b;
  const float operand = command.number;
  if (op == "<=") return value <= operand;
  if (op == ">=") return value >= operand;
  if (op == "==") return value == operand;
  if (op == "<") return value < operand;
  if (op == ">") return value > operand;
  return value != operand;
}

}  // namespace hv::game
