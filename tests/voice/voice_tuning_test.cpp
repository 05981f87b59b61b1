// The tuning record: its defaults, the counts derived from them, the
// HV_VOICE_TUNE parser and the other HV_VOICE_ switches. Values that no
// integer can hold (NaN, huge, infinite) must saturate, never trap.
#include "voice/voice_tuning.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "display/scoped_env.h"
#include "support/common/log_capture.h"

namespace hv {
namespace {

// The saturation bounds for the 32-bit fields. Where a test adds 512 to one of them it widens to
// 64 bits first, since kMax + 512 does not fit in 32.
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

using test::ScopedEnv;

// Nine significant digits are enough to tell any two different floats apart, so comparing these
// texts is as strict as comparing the values. It is stricter for zero, where -0 and 0 print
// differently.
std::string Real(float v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(v));
  return text;
}

// Every field by name, in the record's order: a mismatch names the field.
std::vector<std::pair<std::string, std::string>> Fields(const VoiceTuning& t) {
  // The rows are compared pair by pair in this order. A field that has no row here is invisible to
  // every test that compares records through this function.
  return {
      {"startp", Real(t.startp)},
      {"endp", Real(t.endp)},
      {"start", Real(t.start)},
      {"end", Real(t.end)},
      {"preroll", Real(t.preroll)},
      {"minspeech", Real(t.minspeech)},
      {"maxsegment", Real(t.maxsegment)},
      {"floor", Real(t.floor)},
      {"maxgain", Real(t.maxgain)},
      {"maxwords", std::to_string(t.maxwords)},
      {"jackp", Real(t.jackp)},
      {"threads", std::to_string(t.threads)},
      {"prio", std::to_string(t.prio)},
      {"bridge", t.bridge ? "true" : "false"},
      {"beam", std::to_string(t.beam)},
      {"prompt", t.prompt},
      {"nst", t.nst ? "true" : "false"},
      {"rescue", std::to_string(t.rescue)},
      {"rescueModel", t.rescueModel},
      {"rescuejackp", Real(t.rescuejackp)},
      {"rescuep", Real(t.rescuep)},
      {"rescuewords", std::to_string(t.rescuewords)},
      {"rescuesec", Real(t.rescuesec)},
  };
}

TEST(VoiceTuning, DefaultsFieldByField) {
  // The values are spelled out rather than read from the record, so changing a default in the
  // header fails here until this table is changed too. The float suffixes matter: both sides go
  // through the same single-precision value before being printed.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"startp", Real(0.5f)},      {"endp", Real(0.35f)},     {"start", Real(0.064f)},
      {"end", Real(0.35f)},        {"preroll", Real(0.3f)},   {"minspeech", Real(0.1f)},
      {"maxsegment", Real(5.0f)},  {"floor", Real(-62.0f)},   {"maxgain", Real(30.0f)},
      {"maxwords", "12"},          {"jackp", Real(0.04f)},    {"threads", "0"},
      {"prio", "0"},               {"bridge", "true"},        {"beam", "0"},
      {"prompt", ""},              {"nst", "true"},           {"rescue", "4"},
      {"rescueModel", ""},         {"rescuejackp", Real(0.04f)}, {"rescuep", Real(0.0f)},
      {"rescuewords", "3"},        {"rescuesec", Real(3.0f)},
  };
  EXPECT_EQ(Fields(VoiceTuning{}), expected);
}

TEST(VoiceTuning, DerivedCountsOfTheDefaults) {
  const VoiceTuning t;
  // One chunk is 512 samples, or 0.032 s at 16000 samples a second, so 0.064 s is two chunks.
  EXPECT_EQ(StartChunks(t), 2);
  // 0.35 / 0.032 is about 10.94, which rounds to 11; flooring would give 10.
  EXPECT_EQ(EndChunks(t), 11);
  // 0.1 / 0.032 is 3.125. This count is floored, unlike the start and end counts.
  EXPECT_EQ(MinSpeechChunks(t), 3);
  // The preroll of 0.3 s is 4800 samples, and one chunk of 512 is added on top.
  EXPECT_EQ(WaitingBufferSamples(t), 5312);
  EXPECT_EQ(MaxSegmentSamples(t), 80000);
}

TEST(VoiceTuning, TuningIntRoundsAsAskedAndSaturates) {
  using R = TuningRounding;
  struct Case {
    float value;
    // The three modes differ only for values with a fraction: -2.5 gives -3, -3 and -2, while 2.5
    // gives 3, 2 and 2. Halves move away from zero, not to the nearest even number.
    std::int32_t half, floor, trunc;
  };
  // The rows around 2^31 pin the exact edge. 2147483520 must pass unchanged and the next float up
  // must already saturate, while -2147483648 still fits exactly and only the float below it is
  // clamped. NaN has no nearest bound and gives 0 in every mode, whatever its sign.
  const Case cases[] = {
      {2.5f, 3, 2, 2},
      {-2.5f, -3, -3, -2},
      {2.4999998f, 2, 2, 2},  // no "add a half, then floor" error
      {2.9f, 3, 2, 2},
      {-0.4f, 0, -1, 0},
      {0.0f, 0, 0, 0},
      {2147483520.0f, 2147483520, 2147483520, 2147483520},  // the largest float below 2^31
      {2147483648.0f, kMax, kMax, kMax},
      {-2147483648.0f, kMin, kMin, kMin},
      {-2147483904.0f, kMin, kMin, kMin},
      {1e30f, kMax, kMax, kMax},
      {-1e30f, kMin, kMin, kMin},
      {kInf, kMax, kMax, kMax},
      {-kInf, kMin, kMin, kMin},
      {kNan, 0, 0, 0},
      {-kNan, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Real(c.value));
    EXPECT_EQ(TuningInt(c.value, R::HalfAwayFromZero), c.half);
    EXPECT_EQ(TuningInt(c.value, R::Floor), c.floor);
    EXPECT_EQ(TuningInt(c.value, R::TowardZero), c.trunc);
  }
}

// Seconds are turned into counts in single precision, as the fields are
// held: 0.08 s is exactly 2.5 chunks there (2.49999... in double) and
// 0.35 s exactly 5600 samples (5599.9999...).
TEST(VoiceTuning, DerivedCountsKeepTheirRounding) {
  struct Case {
    const char* what;
    // Edits a default record, so a count whose field is left alone must come out at its default:
    // 2, 11, 3, 5312 or 80000.
    std::function<void(VoiceTuning&)> set;
    std::int32_t start, end, minspeech;
    std::int64_t waiting, maxsegment;
  };
  // The chunk counts have a lower bound of 1 but the sample counts have none: -0.3 s gives one
  // chunk, yet -4800 samples. For minspeech, 0.016 s is half a chunk, floors to 0 and is then
  // raised to 1. The -0.00001 s row is -0.16 samples, which must become 0; flooring would give -1.
  const Case cases[] = {
      {"1.5 chunks round up", [](VoiceTuning& t) { t.start = t.end = t.minspeech = 0.048f; }, 2, 2, 1, 5312, 80000},
      {"2.5 chunks", [](VoiceTuning& t) { t.start = t.end = t.minspeech = 0.08f; }, 3, 3, 2, 5312, 80000},
      {"3.5 chunks", [](VoiceTuning& t) { t.start = t.end = t.minspeech = 0.112f; }, 4, 4, 3, 5312, 80000},
      {"just under 3 chunks floors to 2", [](VoiceTuning& t) { t.minspeech = 0.095f; }, 2, 11, 2, 5312, 80000},
      {"half a chunk is at least one", [](VoiceTuning& t) { t.start = t.end = t.minspeech = 0.016f; }, 1, 1, 1, 5312,
       80000},
      {"nothing is at least one", [](VoiceTuning& t) { t.start = t.end = t.minspeech = 0.0f; }, 1, 1, 1, 5312, 80000},
      {"negative times", [](VoiceTuning& t) { t.start = t.end = t.minspeech = t.preroll = t.maxsegment = -0.3f; }, 1,
       1, 1, -4800 + 512, -4800},
      {"truncation toward zero", [](VoiceTuning& t) { t.preroll = t.maxsegment = -0.00001f; }, 2, 11, 3, 512, 0},
      {"whole samples in float", [](VoiceTuning& t) { t.preroll = t.maxsegment = 0.35f; }, 2, 11, 3, 5600 + 512,
       5600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh record for each case, so that one row's settings cannot leak into the next.
    VoiceTuning t;
    c.set(t);
    EXPECT_EQ(StartChunks(t), c.start);
    EXPECT_EQ(EndChunks(t), c.end);
    EXPECT_EQ(MinSpeechChunks(t), c.minspeech);
    EXPECT_EQ(WaitingBufferSamples(t), c.waiting);
    EXPECT_EQ(MaxSegmentSamples(t), c.maxsegment);
  }
}

// Values no integer holds, set through the variable into every integer
// field and into the times the counts come from.
TEST(VoiceTuning, UnrepresentableValuesSaturateInTheRecordAndTheCounts) {
  struct Case {
    const char* value;
    // NaN becomes 0 here; the other values stop at the nearer end of the 32-bit range.
    std::int32_t integer;   // every integer field
    // Never below 1, so NaN and the negative values all give 1 even though the integer fields get
    // 0 or kMin.
    std::int32_t chunks;    // start, end and minspeech chunks
    // The preroll saturates at 32 bits first and the 512 is added afterwards in 64 bits, so the
    // result may lie beyond kMax.
    std::int64_t waiting;   // waiting buffer
    std::int64_t segment;   // max segment
  };
  const Case cases[] = {
      {"nan", 0, 1, 512, 0},
      {"-nan", 0, 1, 512, 0},
      {"1e30", kMax, kMax, std::int64_t{kMax} + 512, kMax},
      {"-1e30", kMin, 1, std::int64_t{kMin} + 512, kMin},
      {"inf", kMax, kMax, std::int64_t{kMax} + 512, kMax},
      {"-inf", kMin, 1, std::int64_t{kMin} + 512, kMin},
      {"1e300", kMax, kMax, std::int64_t{kMax} + 512, kMax},  // beyond float: strtof gives infinity
      {"3e9", kMax, kMax, std::int64_t{kMax} + 512, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    std::string tune;
    // Six integer fields and five times, which makes the 11 log lines expected below. The comma
    // after the last entry leaves an empty entry, and that one logs nothing.
    for (const char* key : {"maxwords", "threads", "prio", "beam", "rescue", "rescuewords", "start", "end",
                            "minspeech", "preroll", "maxsegment"}) {
      tune += std::string(key) + "=" + c.value + ",";
    }
    const ScopedEnv env("HV_VOICE_TUNE", tune);
    VoiceTuning t;
    {
      test::LogCapture capture;
      ApplyVoiceTune(t);
      // A saturated value is still applied and logged like an ordinary one; none of the entries is
      // dropped.
      EXPECT_EQ(capture.Lines("info").size(), 11u);
    }
    for (const std::int32_t field : {t.maxwords, t.threads, t.prio, t.beam, t.rescue, t.rescuewords}) {
      EXPECT_EQ(field, c.integer);
    }
    EXPECT_EQ(StartChunks(t), c.chunks);
    EXPECT_EQ(EndChunks(t), c.chunks);
    EXPECT_EQ(MinSpeechChunks(t), c.chunks);
    EXPECT_EQ(WaitingBufferSamples(t), c.waiting);
    EXPECT_EQ(MaxSegmentSamples(t), c.segment);
  }
}

TEST(VoiceTuning, ApplyVoiceTuneTable) {
  struct Case {
    // Holding nothing means the variable is unset, which is a separate case from being set to an
    // empty text.
    std::optional<std::string> variable;
    std::function<void(VoiceTuning&)> expect;  // the default record as it must become
    std::vector<std::string> lines;            // info lines, in order
  };
  // For rows that must leave the defaults as they are. Such a row can still log: bridge=-1 is
  // applied, but true is already the default.
  const auto same = [](VoiceTuning&) {};
  // Keys must match exactly, in case and in blanks, and the first equals sign ends the key. The
  // value is read as a leading number and the rest is ignored: " 2x" is 2, "0.1=2" is 0.1, and an
  // empty text or "abc" is 0. The log shows the number read, not what was stored, so maxwords=3.9
  // is logged as 3.9 and kept as 3. Entries apply from left to right, so the last of two equal
  // keys wins while both are logged.
  const Case cases[] = {
      {std::nullopt, same, {}},
      {"", same, {}},
      {"startp=0.6,,endp=0.2",
       [](VoiceTuning& t) {
         t.startp = 0.6f;
         t.endp = 0.2f;
       },
       {"voice: HV_VOICE_TUNE startp=0.6", "voice: HV_VOICE_TUNE endp=0.2"}},
      {",startp=0.6,", [](VoiceTuning& t) { t.startp = 0.6f; }, {"voice: HV_VOICE_TUNE startp=0.6"}},
      {"maxwords=3.9", [](VoiceTuning& t) { t.maxwords = 3; }, {"voice: HV_VOICE_TUNE maxwords=3.9"}},
      {"maxwords=-3.9", [](VoiceTuning& t) { t.maxwords = -3; }, {"voice: HV_VOICE_TUNE maxwords=-3.9"}},
      {"beam= 2x", [](VoiceTuning& t) { t.beam = 2; }, {"voice: HV_VOICE_TUNE beam=2"}},
      {"bridge=0.0", [](VoiceTuning& t) { t.bridge = false; }, {"voice: HV_VOICE_TUNE bridge=0"}},
      {"bridge=abc", [](VoiceTuning& t) { t.bridge = false; }, {"voice: HV_VOICE_TUNE bridge=0"}},
      {"bridge=-1", same, {"voice: HV_VOICE_TUNE bridge=-1"}},
      {"nst=0,bridge=0,nst=2",
       [](VoiceTuning& t) { t.bridge = false; },
       {"voice: HV_VOICE_TUNE nst=0", "voice: HV_VOICE_TUNE bridge=0", "voice: HV_VOICE_TUNE nst=2"}},
      {"Start=1", same, {}},
      {"start =1", same, {}},
      {" start=1", same, {}},
      {"start", same, {}},
      {"=1", same, {}},
      {"foo=1", same, {}},
      {"prompt=1,rescueModel=2", same, {}},  // strings have variables of their own
      {"startp=0.6,startp=0.7",
       [](VoiceTuning& t) { t.startp = 0.7f; },
       {"voice: HV_VOICE_TUNE startp=0.6", "voice: HV_VOICE_TUNE startp=0.7"}},
      {"start=0.1=2", [](VoiceTuning& t) { t.start = 0.1f; }, {"voice: HV_VOICE_TUNE start=0.1"}},
      {"start=", [](VoiceTuning& t) { t.start = 0.0f; }, {"voice: HV_VOICE_TUNE start=0"}},
      {"floor=-70,maxgain=12.5,jackp=0.1,rescuejackp=0.2,rescuep=0.01,rescuesec=1.5,preroll=0.5,minspeech=0.2,"
       "maxsegment=3,threads=2,prio=-1,rescue=1,rescuewords=5,end=0.5",
       [](VoiceTuning& t) {
         t.floor = -70.0f;
         t.maxgain = 12.5f;
         t.jackp = 0.1f;
         t.rescuejackp = 0.2f;
         t.rescuep = 0.01f;
         t.rescuesec = 1.5f;
         t.preroll = 0.5f;
         t.minspeech = 0.2f;
         t.maxsegment = 3.0f;
         t.threads = 2;
         t.prio = -1;
         t.rescue = 1;
         t.rescuewords = 5;
         t.end = 0.5f;
       },
       {"voice: HV_VOICE_TUNE floor=-70", "voice: HV_VOICE_TUNE maxgain=12.5", "voice: HV_VOICE_TUNE jackp=0.1",
        "voice: HV_VOICE_TUNE rescuejackp=0.2", "voice: HV_VOICE_TUNE rescuep=0.01",
        "voice: HV_VOICE_TUNE rescuesec=1.5", "voice: HV_VOICE_TUNE preroll=0.5",
        "voice: HV_VOICE_TUNE minspeech=0.2", "voice: HV_VOICE_TUNE maxsegment=3", "voice: HV_VOICE_TUNE threads=2",
        "voice: HV_VOICE_TUNE prio=-1", "voice: HV_VOICE_TUNE rescue=1", "voice: HV_VOICE_TUNE rescuewords=5",
        "voice: HV_VOICE_TUNE end=0.5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variable.value_or("(unset)"));
    const ScopedEnv env("HV_VOICE_TUNE", c.variable);
    VoiceTuning actual;
    VoiceTuning expected;
    c.expect(expected);
    test::LogCapture capture;
    ApplyVoiceTune(actual);
    EXPECT_EQ(Fields(actual), Fields(expected));
    // The whole list is compared, in order, so an ignored entry such as foo=1 must leave no line
    // behind.
    EXPECT_EQ(capture.Lines(), c.lines);
  }
}

TEST(VoiceTuning, AnEarlierStartsValueStaysWhenTheNextSetsAnotherKey) {
  // One record is passed through all three calls. The parser writes only the keys it finds and
  // does not reset the others, so a caller that wants defaults must start from a new record.
  VoiceTuning t;
  {
    const ScopedEnv env("HV_VOICE_TUNE", "startp=0.6,maxwords=5");
    ApplyVoiceTune(t);
  }
  {
    const ScopedEnv env("HV_VOICE_TUNE", "endp=0.2");
    ApplyVoiceTune(t);
  }
  {
    // With the variable unset the call changes nothing; the values from both earlier calls remain.
    const ScopedEnv env("HV_VOICE_TUNE", std::nullopt);
    ApplyVoiceTune(t);
  }
  VoiceTuning expected;
  expected.startp = 0.6f;
  expected.maxwords = 5;
  expected.endp = 0.2f;
  EXPECT_EQ(Fields(t), Fields(expected));
}

TEST(VoiceTuning, SpeechModelName) {
  // Unset and empty both select the default name. A single blank is not empty and is returned as
  // it stands, without trimming.
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "ggml-base.en-q5_1.bin"},
      {"", "ggml-base.en-q5_1.bin"},
      {"ggml-tiny.en.bin", "ggml-tiny.en.bin"},
      {" ", " "},
  };
  for (const auto& [value, name] : cases) {
    SCOPED_TRACE(value.value_or("(unset)"));
    const ScopedEnv env("HV_VOICE_MODEL", value);
    EXPECT_EQ(SpeechModelName(), name);
  }
}

// The switch is kept from its first use for the whole process, so each case
// runs in a fresh process of its own (a re-started copy of this program).
TEST(VoiceTuning, VoiceDiagnosticsOnIsAskedOncePerProcess) {
  // A child that was merely forked would inherit a switch value already kept in this process. In
  // each child the exit code carries the verdict: 0 only if both readings, before and after the
  // variable changes, are as expected.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Defined with an empty value before the first use: on, and stays on.
  EXPECT_EXIT(
      {
        ::setenv("HV_VOICE_DIAGNOSTICS", "", 1);
        const bool first = VoiceDiagnosticsOn();
        ::unsetenv("HV_VOICE_DIAGNOSTICS");
        std::_Exit(first && VoiceDiagnosticsOn() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Defined only after the first use: still off.
  EXPECT_EXIT(
      {
        ::unsetenv("HV_VOICE_DIAGNOSTICS");
        const bool first = VoiceDiagnosticsOn();
        ::setenv("HV_VOICE_DIAGNOSTICS", "1", 1);
        std::_Exit(!first && !VoiceDiagnosticsOn() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv
