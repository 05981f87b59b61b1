// The date script: every parse error with its line, the shapes choices and
// jumps compile to, and the runner's steps, choices and tests.
#include "game/date/date_script.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace hv::game {
namespace {

using Kind = DateCommandKind;

// A script that parses although it should not comes back as "(parsed)", which matches no expected
// message and so fails the comparison with the script's text beside it.
std::string ParseError(std::string_view text) {
  DateScript script;
  std::string error;
  if (script.Parse(text, &error)) return "(parsed)";
  return error;
}

// A helper that returns a value cannot use ASSERT, so after a failed parse the test goes on with
// the commands read so far. That is why callers assert the sizes before they index. A runner
// points at the returned script, which must outlive it.
DateScript Parsed(std::string_view text) {
  DateScript script;
  std::string error;
  EXPECT_TRUE(script.Parse(text, &error)) << error;
  return script;
}

TEST(DateScript, ParseErrorsNameTheirLine) {
  // The mark stays glued to whatever follows it. Before "scene" the two form one unknown word;
  // before "#" the comment is cut off and the mark alone is left as the command.
  const std::string bom = "\xEF\xBB\xBF";
  // Messages are compared whole, so wording and line number are both fixed. A missing label is
  // told at the line of the jump that names it, and an unclosed choice at the last line of the
  // text. Numbers out of range count as no numbers: 99999999999 does not fit 32 bits, and 1e39
  // does not fit a float.
  const std::vector<std::pair<std::string, std::string>> cases = {
      // The byte-order mark is no blank: it is part of the first word.
      {bom + "scene 1 title\n", "script line 1: unknown command " + bom + "scene"},
      {bom + "# a comment\nsay you hi\n", "script line 1: unknown command " + bom},
      // Four lines: the piece after the final line feed is the fourth.
      {"choice\noption a 0\nsay you x\n", "script line 4: choice without end"},
      {"choice\noption a 0\nsay you x", "script line 3: choice without end"},
      {"say you a\n\ngoto nowhere\nlabel elsewhere\n", "script line 3: no label nowhere"},
      {"say you a\nif affection > 1 gone\n", "script line 2: no label gone"},
      {"choice\noption a 0\noption b 1 goto:gone\nend\n", "script line 3: no label gone"},
      // The first missing label in order of appearance is the one told.
      {"goto first\ngoto second\n", "script line 1: no label first"},
      {"choice\noption a 2a\nend\n", "script line 2: affection is not a number"},
      {"choice\noption a 2.0\nend\n", "script line 2: affection is not a number"},
      {"choice\noption a +\nend\n", "script line 2: affection is not a number"},
      {"choice\noption a +-3\nend\n", "script line 2: affection is not a number"},
      {"choice\noption a 99999999999\nend\n", "script line 2: affection is not a number"},
      {"choice\noption a 1 fla\nend\n", "script line 2: unknown option word fla"},
      {"choice\noption a 1 flag:x Goto:y\nend\n", "script line 2: unknown option word Goto:y"},
      {"ending\n", "script line 1: ending good|bad|true"},
      {"ending best\n", "script line 1: ending good|bad|true"},
      {"if affection => 1 x\nlabel x\n", "script line 1: unknown comparison =>"},
      {"if affection = 1 x\nlabel x\n", "script line 1: unknown comparison ="},
      // The operator is judged before the variable.
      {"if score = 1 x\n", "script line 1: unknown comparison ="},
      {"if score > 1 x\nlabel x\n", "script line 1: unknown variable score"},
      {"if selfie:them > 1 x\nlabel x\n", "script line 1: unknown variable selfie:them"},
      {"if affection > 1\n", "script line 1: if <var> <op> <number> <label>"},
      {"say cat hi\n", "script line 1: unknown speaker cat"},
      {"say you\n", "script line 1: say <who> <key>"},
      {"bg\n", "script line 1: bg <name>"},
      {"music # none\n", "script line 1: music <name>"},
      {"fx\n", "script line 1: fx <name>"},
      {"Say you hi\n", "script line 1: unknown command Say"},
      {"end\n", "script line 1: end without a choice"},
      {"choice\nend\n", "script line 2: a choice without options"},
      {"wait\n", "script line 1: wait <seconds>"},
      {"wait nan\n", "script line 1: wait <seconds>"},
      {"wait inf\n", "script line 1: wait <seconds>"},
      {"wait 1e39\n", "script line 1: wait <seconds>"},
      {"goto\n", "script line 1: goto <label>"},
      {"label\n", "script line 1: label <name>"},
      {"scene 1\n", "script line 1: scene <n> <title key>"},
      {"option a 1\n", "script line 1: option outside a choice"},
      {"choice\noption a\n", "script line 2: option <key> <affection>"},
      {"choice\noption a 0\nchoice\n", "script line 3: a choice inside a choice"},
  };
  for (const auto& [script, error] : cases) EXPECT_EQ(ParseError(script), error) << script;
}

TEST(DateScript, SignedAffectionsPass) {
  // One leading sign is part of the number, while a bare "+" or "+-3" is refused above. "flag:"
  // with nothing behind it passes and leaves the option without a flag name.
  const DateScript script = Parsed("choice\noption a +2\noption b -3\noption c 0 flag:\nend\n");
  ASSERT_EQ(script.choices.size(), 1u);
  ASSERT_EQ(script.choices[0].options.size(), 3u);
  EXPECT_EQ(script.choices[0].options[0].affection, 2);
  EXPECT_EQ(script.choices[0].options[1].affection, -3);
  EXPECT_EQ(script.choices[0].options[2].flag, "");
}

TEST(DateScript, FailedParseKeepsWhatCameBefore) {
  DateScript script;
  // A null error pointer is allowed, for a parse that succeeds as well as for one that fails.
  EXPECT_TRUE(script.Parse("say you a\nlabel l\n", nullptr));
  EXPECT_FALSE(script.Parse("say you b\nbg cafe\nnonsense\nsay you c\n", nullptr));
  // Parsing stops at the unknown third line, so the two commands before it remain and the one
  // after it is never read.
  ASSERT_EQ(script.commands.size(), 2u);
  EXPECT_EQ(script.commands[0].b, "b");
  // The label came from the first parse. A new parse clears the old labels and commands even when
  // it fails itself.
  EXPECT_EQ(script.FindLabel("l"), -1);
}

TEST(DateScript, ThreeOptionChoiceCompilesToBranchesWithExits) {
  const DateScript script = Parsed(
      "choice pick\n"      // 1: command 0
      "option o1 1\n"      // 2
      "say you a\n"        // 3: command 1
      "option o2 0\n"      // 4: command 2, exit Goto
      "say you b\n"        // 5: command 3
      "option o3 -1\n"     // 6: command 4, exit Goto
      "say you c\n"        // 7: command 5
      "end\n"              // 8
      "say none after\n");  // 9: command 6
  // An exit jump is placed when the next option begins, so a branch that has run through does not
  // fall into its neighbour. The last branch needs none, as it already ends where the choice ends.
  const std::vector<Kind> kinds = {Kind::Choice, Kind::Say, Kind::Goto, Kind::Say, Kind::Goto, Kind::Say, Kind::Say};
  ASSERT_EQ(script.commands.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(script.commands[i].kind, kinds[i]) << i;
  EXPECT_EQ(script.commands[0].a, "pick");
  EXPECT_EQ(script.commands[0].target, 0);
  // Both exits lead to command 6, the first one after "end". They carry no label name, since no
  // label in the script stands for that place.
  for (const std::size_t exit : {2u, 4u}) {
    EXPECT_EQ(script.commands[exit].target, 6) << exit;
    EXPECT_EQ(script.commands[exit].a, "") << exit;
  }
  // An exit takes the line of the option that closed the branch, not that of the branch's last
  // command.
  EXPECT_EQ(script.commands[2].line, 4);
  EXPECT_EQ(script.commands[4].line, 6);
  EXPECT_EQ(script.commands[6].line, 9);
  ASSERT_EQ(script.choices.size(), 1u);
  const auto& options = script.choices[0].options;
  ASSERT_EQ(options.size(), 3u);
  // Each branch starts just behind the exit of the one before: command 2 is an exit, so the second
  // option begins at 3.
  EXPECT_EQ(options[0].first, 1);
  EXPECT_EQ(options[1].first, 3);
  EXPECT_EQ(options[2].first, 5);
  EXPECT_EQ(options[2].key, "o3");
}

TEST(DateScript, OptionWithGotoStartsItsBranchWithTheJump) {
  const DateScript script = Parsed(
      "choice\n"
      "option a 2 flag:f goto:there flag:g\n"
      "say you skipped\n"
      "end\n"
      "label there\n"
      "say you landed\n");
  // The choice, the jump made from the option's goto, and the two lines said. Labels and "end" add
  // no commands.
  ASSERT_EQ(script.commands.size(), 4u);
  EXPECT_EQ(script.commands[1].kind, Kind::Goto);
  EXPECT_EQ(script.commands[1].a, "there");
  // The label stands before "say you landed", which is command 3. The skipped line is command 2:
  // it is still compiled, but the jump in front of it keeps it from being reached.
  EXPECT_EQ(script.commands[1].target, 3);
  EXPECT_EQ(script.commands[1].line, 2);
  const DateOption& option = script.choices[0].options[0];
  EXPECT_EQ(option.first, 1);
  EXPECT_EQ(option.flag, "g");  // a later word of the same kind wins

  DateRunner runner(&script);
  std::vector<DateCue> cues;
  ASSERT_EQ(runner.Step(cues), DateStep::Choice);
  ASSERT_TRUE(runner.Choose(0));
  // Choosing applies the option's affection and flag at once; the jump is taken only by the next
  // Step.
  EXPECT_EQ(runner.affection, 2);
  EXPECT_TRUE(runner.flags.contains("g"));
  EXPECT_EQ(runner.choicesMade, 1);
  ASSERT_EQ(runner.Step(cues), DateStep::Say);
  EXPECT_EQ(runner.CurrentCommand()->b, "landed");
}

TEST(DateScript, LabelsResolveForwardTwiceAndAtTheEnd) {
  const DateScript script = Parsed(
      "goto twice\n"      // 0
      "label twice\n"
      "say you first\n"   // 1
      "label twice\n"
      "say you second\n"  // 2
      "goto last\n"       // 3
      "label last\n");
  // When a label is defined twice the later place wins, here command 2 and not 1, even for a jump
  // that stands before both.
  EXPECT_EQ(script.commands[0].target, 2);
  // A label behind the last command points one past the end, at 4 of 4 commands. That is a valid
  // target, and jumping there simply ends the script.
  EXPECT_EQ(script.commands[3].target, 4);
  EXPECT_EQ(script.FindLabel("last"), 4);
  EXPECT_EQ(script.FindLabel("absent"), -1);
  DateRunner runner(&script);
  std::vector<DateCue> cues;
  ASSERT_EQ(runner.Step(cues), DateStep::Say);
  EXPECT_EQ(runner.CurrentCommand()->b, "second");
  EXPECT_EQ(runner.Step(cues), DateStep::End);
  // A regular end leaves no current command, unlike a stop on the step budget.
  EXPECT_EQ(runner.current, -1);
}

TEST(DateScript, LinesReadWordsCommentsAndLineEnds) {
  const DateScript script = Parsed(
      "  # only a comment\r\n"
      "\r\n"
      "say\tnerith  hello   happy extra words # a comment\r\n"
      "say you ke#y\r\n"
      "wait 1.5s\n"
      "if affection >= x3 l\n"
      "scene 2 scene_title\n"
      "choice\noption a 0\nend\nchoice named\noption b 0\nend\nchoice\noption c 0\nend\n"
      "say you x\ry\n"
      "label l\n");
  ASSERT_GE(script.commands.size(), 5u);
  const DateCommand& say = script.commands[0];
  EXPECT_EQ(say.kind, Kind::Say);
  EXPECT_EQ(say.a, "nerith");
  EXPECT_EQ(say.b, "hello");
  EXPECT_EQ(say.c, "happy");
  // Blank lines and comment lines are counted although they produce no command, so line numbers
  // match the text as written.
  EXPECT_EQ(say.line, 3);
  // A "#" starts a comment even in the middle of a word.
  EXPECT_EQ(script.commands[1].b, "ke");
  EXPECT_EQ(script.commands[1].c, "");
  // Reading stops at the first character that is not part of the number, so the trailing "s" is
  // dropped.
  EXPECT_FLOAT_EQ(script.commands[2].number, 1.5f);
  // A test is more lenient here than "wait", which refuses a word that is no number.
  EXPECT_FLOAT_EQ(script.commands[3].number, 0.0f);  // no number reads as 0
  EXPECT_EQ(script.commands[4].a, "2");
  EXPECT_EQ(script.commands[4].b, "scene_title");
  // A carriage return inside a line belongs to its word.
  ASSERT_EQ(script.commands.size(), 9u);
  EXPECT_EQ(script.commands[8].b, "x\ry");
  ASSERT_EQ(script.choices.size(), 3u);
  // Unnamed choices are numbered from 1 by their place among all choices. The named one in between
  // uses up a number, so the last is choice3 and not choice2.
  EXPECT_EQ(script.choices[0].name, "choice1");
  EXPECT_EQ(script.choices[1].name, "named");
  EXPECT_EQ(script.choices[2].name, "choice3");
}

TEST(DateScript, StageDirectionsMapToTheirKinds) {
  const DateScript script = Parsed("bg a\nmusic b\nexpr c\nlight d\ncam e\nfx f\nselfie\nending true\n");
  const std::vector<Kind> kinds = {Kind::Backdrop, Kind::Music, Kind::Expression, Kind::Light,
                                   Kind::Camera,   Kind::Effect, Kind::Selfie, Kind::Ending};
  // Each direction becomes exactly one command in the order written, including "selfie", which
  // takes no word.
  ASSERT_EQ(script.commands.size(), kinds.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(script.commands[i].kind, kinds[i]) << i;
  EXPECT_EQ(script.commands[5].a, "f");
  EXPECT_EQ(script.commands[7].a, "true");
  // Pins the numeric values: a kind inserted before Selfie or a step inserted before End shifts
  // them and fails here.
  EXPECT_EQ(static_cast<int>(Kind::Selfie), 13);
  EXPECT_EQ(static_cast<int>(DateStep::End), 6);
}

TEST(DateRunner, EmptyScriptsEndAtOnce) {
  // No text at all, only comments and blanks, and a lone line feed all give a script without
  // commands, and the runner must cope with that from its first step.
  for (const char* text : {"", "# nothing\n\n   \n", "\n"}) {
    DateScript script = Parsed(text);
    EXPECT_TRUE(script.commands.empty());
    DateRunner runner(&script);
    std::vector<DateCue> cues;
    EXPECT_EQ(runner.Step(cues), DateStep::End);
    EXPECT_EQ(runner.current, -1);
  }
}

TEST(DateRunner, StepHandsCuesAndStopsWhereTheHostActs) {
  const DateScript script = Parsed(
      "bg cafe\nmusic date\n"  // cues
      "scene 1 t1\n"
      "expr happy\nlight warm\ncam close\n"
      "say nerith hi\n"
      "wait 2\n"
      "fx flash\n"
      "selfie\n"
      "choice\noption a 1\nend\n"
      "ending good\n"
      "say you never\n");
  // The runner keeps a pointer to the script, so the script stays in place for the whole run.
  DateRunner runner(&script);
  runner.Reset();
  std::vector<DateCue> cues;
  EXPECT_EQ(runner.Step(cues), DateStep::Scene);
  // Cues are the commands that need no stop. Step collects them on its way to the next command the
  // host must act on.
  ASSERT_EQ(cues.size(), 2u);
  EXPECT_EQ(cues[0].kind, Kind::Backdrop);
  EXPECT_EQ(cues[0].name, "cafe");
  EXPECT_EQ(cues[1].kind, Kind::Music);
  EXPECT_EQ(runner.CurrentCommand()->b, "t1");
  EXPECT_EQ(runner.Step(cues), DateStep::Say);
  // Step appends and never clears: the two cues from before plus expression, light and camera make
  // five. A host that wants only the new ones empties the list itself.
  ASSERT_EQ(cues.size(), 5u);
  EXPECT_EQ(cues[4].kind, Kind::Camera);
  EXPECT_EQ(runner.Step(cues), DateStep::Wait);
  EXPECT_FLOAT_EQ(runner.CurrentCommand()->number, 2.0f);
  EXPECT_EQ(runner.Step(cues), DateStep::Selfie);
  // The effect stands between the wait and the selfie, so it is handed over only by the step that
  // leaves the wait.
  EXPECT_EQ(cues.back().name, "flash");
  EXPECT_EQ(runner.Step(cues), DateStep::Choice);
  const int choiceAt = runner.current;
  // On a choice the next command is the choice itself. A further Step therefore returns it again
  // until Choose moves on.
  EXPECT_EQ(runner.next, choiceAt);
  EXPECT_EQ(runner.Step(cues), DateStep::Choice);  // stays until chosen
  EXPECT_EQ(runner.current, choiceAt);
  ASSERT_NE(runner.CurrentChoice(), nullptr);
  ASSERT_TRUE(runner.Choose(0));
  // Choosing leaves the choice at once, before another Step, so the same choice cannot be answered
  // twice.
  EXPECT_EQ(runner.CurrentChoice(), nullptr);
  EXPECT_EQ(runner.Step(cues), DateStep::Ending);
  EXPECT_EQ(runner.ending, "good");
  // An ending finishes the run: the line after it is never said, further steps keep returning End,
  // and the name of the ending stays readable.
  EXPECT_EQ(runner.Step(cues), DateStep::End);
  EXPECT_EQ(runner.Step(cues), DateStep::End);
  EXPECT_EQ(runner.ending, "good");
  EXPECT_EQ(cues.size(), 6u);
}

TEST(DateRunner, EndlessLoopStopsAfterItsBudget) {
  const DateScript script = Parsed("label a\nbg x\ngoto a\n");
  DateRunner runner(&script);
  std::vector<DateCue> cues;
  // Without a budget this call would never return, as neither the cue nor the jump gives control
  // back to the host.
  EXPECT_EQ(runner.Step(cues), DateStep::End);
  // Two continuing commands a pass: the budget ran out on the jump.
  EXPECT_EQ(cues.size(), static_cast<std::size_t>(DateRunner::kStepBudget / 2));
  // The index of the jump stays current, which tells a budget stop apart from a regular end with
  // -1.
  EXPECT_EQ(runner.current, 1);

  // A jump to itself gives no cue, so the budget has to count jumps as well as cues.
  const DateScript jumpOnly = Parsed("label a\ngoto a\n");
  DateRunner loop(&jumpOnly);
  EXPECT_EQ(loop.Step(cues), DateStep::End);
  EXPECT_EQ(loop.current, 0);
}

TEST(DateRunner, ChooseRefusesWithoutChangingAnything) {
  const DateScript script = Parsed("say you a\nchoice\noption a 3 flag:f\noption b 1\nend\n");
  DateRunner runner(&script);
  std::vector<DateCue> cues;
  ASSERT_EQ(runner.Step(cues), DateStep::Say);
  EXPECT_FALSE(runner.Choose(0));  // not on a choice
  ASSERT_EQ(runner.Step(cues), DateStep::Choice);
  // A copy of the whole state, to show that a refused choice does not move the run.
  const DateRunner before = runner;
  // The options are 0 and 1, so 2 is the first index past the end. The others lie below the range
  // and far above it.
  for (const int index : {2, -1, 100}) {
    EXPECT_FALSE(runner.Choose(index)) << index;
    EXPECT_EQ(runner.next, before.next);
    EXPECT_EQ(runner.affection, 0);
    EXPECT_EQ(runner.choicesMade, 0);
    EXPECT_TRUE(runner.flags.empty());
  }
  // After three refusals the choice is still open and takes a valid index.
  EXPECT_TRUE(runner.Choose(1));
  EXPECT_EQ(runner.affection, 1);
}

TEST(DateRunner, OneFlagSetTwiceCountsOnceAsASecret) {
  // The result shows through the script itself: with one secret the test jumps to the good ending,
  // and if the repeated flag counted twice the run would fall through to the bad one.
  const DateScript script = Parsed(
      "choice\noption a 1 flag:cat\noption b 0\nend\n"
      "choice\noption c 2 flag:cat\nend\n"
      "if secrets == 1 one\nending bad\nlabel one\nending good\n");
  DateRunner runner(&script);
  std::vector<DateCue> cues;
  ASSERT_EQ(runner.Step(cues), DateStep::Choice);
  ASSERT_TRUE(runner.Choose(0));
  ASSERT_EQ(runner.Step(cues), DateStep::Choice);
  ASSERT_TRUE(runner.Choose(0));
  EXPECT_EQ(runner.flags.size(), 1u);
  // The flag is stored once, but both choices count and both affections add up: 1 + 2 = 3.
  EXPECT_EQ(runner.choicesMade, 2);
  EXPECT_EQ(runner.affection, 3);
  EXPECT_EQ(runner.Step(cues), DateStep::Ending);
  EXPECT_EQ(runner.ending, "good");
}

TEST(DateRunner, TestComparesTheVariables) {
  // No script is needed, as Test reads only the runner's own values and the command it is given.
  DateRunner runner;
  runner.affection = 3;
  runner.flags = {"cat", "rain"};
  // The key is the full variable name, prefix included, just as a script writes it.
  runner.selfieValues["selfie:you"] = -1;
  struct Case {
    const char* variable;
    const char* op;
    float number;
    bool expected;
  };
  // A flag reads as 1 when set and 0 when not. Absent selfie values and unknown names read as 0
  // too, so such a test gives a plain result instead of an error. The parser refuses unknown
  // names, so only a command built by hand, as here, can hold one.
  const Case cases[] = {
      {"affection", ">=", 3, true},  {"affection", ">", 3, false},   {"affection", "<=", 3, true},
      {"affection", "<", 3, false},  {"affection", "==", 3, true},   {"affection", "!=", 3, false},
      {"affection", "!=", 2, true},  {"secrets", "==", 2, true},     {"flag:cat", "==", 1, true},
      {"flag:dog", "==", 0, true},   {"flag:", "==", 0, true},       {"flag:", ">", 0, false},
      {"selfie:you", "==", -1, true}, {"selfie:nerith", "==", 0, true}, {"other", "==", 0, true},
  };
  for (const Case& c : cases) {
    DateCommand command;
    command.kind = Kind::If;
    command.a = c.variable;
    command.b = c.op;
    command.number = c.number;
    EXPECT_EQ(runner.Test(command), c.expected) << c.variable << ' ' << c.op << ' ' << c.number;
  }
}

TEST(DateRunner, AffectionSaturatesInAChoiceLoop) {
  // The largest and the smallest 32-bit value are both valid affections, and the jump back offers
  // the same choice again without end.
  const DateScript script = Parsed("label a\nchoice\noption up 2147483647\noption down -2147483648\nend\ngoto a\n");
  DateRunner runner(&script);
  std::vector<DateCue> cues;
  // Up twice stays at the maximum. The first down gives 2147483647 - 2147483648 = -1, the second
  // would pass the minimum and is held there, and the third changes nothing.
  for (const int option : {0, 0, 1, 1, 1}) {
    ASSERT_EQ(runner.Step(cues), DateStep::Choice);
    ASSERT_TRUE(runner.Choose(option));
  }
  EXPECT_EQ(runner.affection, std::numeric_limits<std::int32_t>::min());
  ASSERT_EQ(runner.Step(cues), DateStep::Choice);
  ASSERT_TRUE(runner.Choose(0));
  ASSERT_EQ(runner.Step(cues), DateStep::Choice);
  ASSERT_TRUE(runner.Choose(0));
  // From the minimum, one step up gives -1 and the next 2147483646. The sum is clamped after each
  // choice, so what was cut off earlier does not come back.
  EXPECT_EQ(runner.affection, std::numeric_limits<std::int32_t>::max() - 1);
  EXPECT_EQ(runner.choicesMade, 7);
}

TEST(DateRunner, ResetClearsTheRun) {
  const DateScript script = Parsed("choice\noption a 4 flag:x\nend\nending true\n");
  DateRunner runner(&script);
  std::vector<DateCue> cues;
  // Choose works only after a Step has stopped on the choice.
  runner.Step(cues);
  runner.Choose(0);
  runner.selfieValues["selfie:nerith"] = 2;
  // Runs on to the ending, so every field checked below has left its starting value before the
  // reset.
  runner.Step(cues);
  runner.Reset();
  // The next run starts at the first command, and -1 says that no command is current until Step is
  // called.
  EXPECT_EQ(runner.next, 0);
  EXPECT_EQ(runner.current, -1);
  EXPECT_EQ(runner.affection, 0);
  EXPECT_EQ(runner.choicesMade, 0);
  EXPECT_TRUE(runner.flags.empty());
  EXPECT_TRUE(runner.selfieValues.empty());
  EXPECT_TRUE(runner.ending.empty());
}

}  // namespace
}  // namespace hv::game
