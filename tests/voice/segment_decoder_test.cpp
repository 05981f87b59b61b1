// Decoding a segment over the scripted fake library: what whisper_full is
// handed, p(word) from the first step's logits, the word decision with its
// second look, failed and cancelled decodes, and the WAV dumps.
#include "voice/segment_decoder.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "scripted_whisper.h"
#include "support/common/log_capture.h"
#include "support/common/scratch.h"
#include "voice/speech_runtime.h"

namespace hv {
namespace {

namespace fs = std::filesystem;
using test::FakeDecode;
using test::FakeDecodeCall;
using test::FakeWhisperControl;
using test::InChild;

// Drives DecodeSegment and RunWhisper over a scripted speech library and checks both what they
// return and what they hand to whisper_full. A test builds a Loaded in a forked child, puts Answer
// values into control->script.decodes, passes a Tone or a plain vector through the code and then
// reads control->seen.calls. The scripted decodes are used up in call order, so a segment that
// takes a second look uses two of them. LevelTable covers the scaling before a decode and
// DecisionTable the choice made after it. The WAV tests read the written files back and compare
// their first 44 bytes with DumpHeader.
constexpr int kVocab = 100;
// These ids have to match what ScriptWordTokens gives the single-token forms. The form " JACK"
// takes two tokens (13 14) and so adds no id here. The second-opinion model has its own numbering,
// so a row that raises 11 and 12 carries no word mass for it.
const std::vector<int> kSpeechWord = {11, 12};
const std::vector<int> kSecondWord = {21, 22};

// The scripted library with its models loaded, in a child's scratch folder.
struct Loaded {
  // Declared first, so it is destroyed last: the folder outlives the models, which the destructor
  // body frees before any member goes.
  test::ScratchDir scratch;
  FakeWhisperControl* control = nullptr;
  SpeechModels models;
  VoiceTuning tuning;

  // Loads with `tuning`; the second-opinion file only when `secondModel`.
  bool Load(const VoiceTuning& with, bool secondModel = true) {
    // Kept because DecodeSegment takes the tuning again on each call; the tests pass loaded.tuning
    // so that loading and decoding work from the same settings.
    tuning = with;
    const fs::path folder = scratch.path();
    control = test::LoadScriptedRuntime(folder);
    if (control == nullptr) return false;
    // The word tokens are looked up while the models load, so the script has to hold them before
    // LoadSpeechModels runs. Scripted later, they would leave wordTokens empty.
    test::ScriptWordTokens(*control);
    // The rows built by Answer have kVocab entries, so the fake's vocabulary is set to the same
    // size.
    control->script.nVocab = kVocab;
    test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 10, 1);
    test::WriteModelFile(folder / "ggml-base.en-q5_1.bin", 20, 2);
    if (secondModel) test::WriteModelFile(folder / "ggml-small.en-q5_1.bin", 30, 3);
    std::atomic<VoiceDetail> detail{VoiceDetail::None};
    // The 8 stands for the hardware threads, a fixed number so that the thread count does not
    // depend on the machine running the test.
    if (!LoadSpeechModels(models, tuning, folder, detail, 8)) return false;
    // Starts the call records at zero, so that calls[0] is the test's own first decode.
    control->seen.calls.clear();
    return true;
  }
  // Runs after a failed Load too; FreeSpeechModels copes with handles that were never set.
  ~Loaded() { FreeSpeechModels(models); }
};

// A decode answering `segments` with p(word) `p` on the tokens `word`
// (no filter call when p is 0).
FakeDecode Answer(std::vector<std::string> segments, double p = 0.0, const std::vector<int>& word = kSpeechWord) {
  FakeDecode decode;
  decode.segments = std::move(segments);
  // The 0 marks a decoder's first step, the one p(word) is read from. For p 0.05 on two of 100
  // tokens the other 98 logits are 0 and weigh 98 together, so the two need a joint weight of 0.05
  // * 98 / 0.95, about 5.16. Without a step the logits filter is not called and p stays 0.
  if (p > 0.0) decode.steps.push_back({0, test::RowWithWordMass(kVocab, word, p)});
  return decode;
}

// `seconds` of a steady tone at amplitude `level`.
std::vector<float> Tone(double seconds, float level) {
  // Rounded rather than cut, so that a product falling just under a whole number does not lose a
  // sample: 3.2 s gives 51200.
  std::vector<float> samples(static_cast<std::size_t>(std::lround(seconds * 16000)));
  // The sign flips on each sample, so every sample has the magnitude `level` and any high
  // percentile of the magnitudes is exactly `level`.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 == 0) ? level : -level;
  return samples;
}

// Half a second is 8000 samples, padded with zeros to 24000 (1.5 s). The tone of 0.1 is raised to
// 0.7. The duration comes from the segment as it was given, so it stays 0.5 and does not become
// 1.5.
TEST(SegmentDecoder, AShortSegmentIsPaddedButKeepsItsDuration) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    loaded.control->script.decodes = {Answer({" Jack."})};
    const std::atomic<bool> cancel{false};
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(0.5, 0.1f));
    ASSERT_EQ(loaded.control->seen.calls.size(), 1u);
    const FakeDecodeCall& call = loaded.control->seen.calls[0];
    ASSERT_EQ(call.samples.size(), 24000u);
    EXPECT_FLOAT_EQ(call.samples[0], 0.7f);
    // The last sample of the speech and the first of the padding pin the seam at 8000: the zeros
    // go behind the audio and overwrite none of it.
    EXPECT_EQ(call.samples[7999], -call.samples[7998]);
    EXPECT_EQ(call.samples[8000], 0.0f);
    EXPECT_EQ(call.samples[23999], 0.0f);
    EXPECT_FLOAT_EQ(result.duration, 0.5f);
    EXPECT_EQ(result.text, "Jack.");
    EXPECT_TRUE(result.heard);
  });
}

// One level and what the library should see of it. The scaled values are compared only when
// `decoded` is true, and scaledSpike only when there is a spike.
struct LevelCase {
  const char* name;
  float level;  // of the steady part
  float spike;  // one sample above it, 0 for none
  bool decoded;
  float scaledLevel, scaledSpike;
};

// GoogleTest finds this by argument-dependent lookup. Without it a failing case would be shown as
// the raw bytes of the struct, pointers included.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

// The gain brings the level to 0.7 but stops at 3000. A level of 0.01 gets gain 70, and its spike
// of 0.5 becomes 35 and is clamped to 1. A level of 0.0001 would need 7000, gets 3000 and ends at
// 0.3; its spike of -0.001 becomes -3 and is clamped to -1. In two seconds (32000 samples) the
// loudest 0.1 percent are 32 samples, so one spike cannot move the percentile.
const LevelCase kLevelCases[] = {
    {"Silent", 0.0f, 0.0f, false, 0, 0},
    {"BelowTheFloor", 0.000009f, 0.0f, false, 0, 0},
    // The 99.9th percentile ignores a few loud samples.
    {"ASpikeDoesNotSetTheLevel", 0.000009f, 0.9f, false, 0, 0},
    {"Hundredth", 0.01f, 0.0f, true, 0.7f, 0},
    {"HundredthWithASpikeClamped", 0.01f, 0.5f, true, 0.7f, 1.0f},
    {"TenThousandthTakesTheCap", 0.0001f, 0.0f, true, 0.3f, 0},
    {"TenThousandthSpikeClamped", 0.0001f, -0.001f, true, 0.3f, -1.0f},
};

class LevelTable : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTable, ScalesTheSegmentToItsLevel) {
  const LevelCase& c = GetParam();
  InChild([&c] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    loaded.control->script.decodes = {Answer({"Jack"})};
    std::vector<float> samples = Tone(2.0, c.level);
    // Index 1000 is far from samples 0 and 1, which are read below as the steady part.
    if (c.spike != 0.0f) samples[1000] = c.spike;
    const std::atomic<bool> cancel{false};
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, samples);
    EXPECT_FLOAT_EQ(result.duration, 2.0f);
    // A segment under the floor returns before the library is called. decodeMs staying 0 tells
    // that apart from a decode that gave no text; the duration is filled in all the same.
    if (!c.decoded) {
      EXPECT_TRUE(loaded.control->seen.calls.empty());
      EXPECT_EQ(result.decodeMs, 0.0f);
      EXPECT_TRUE(result.text.empty());
      EXPECT_FALSE(result.heard);
      return;
    }
    ASSERT_EQ(loaded.control->seen.calls.size(), 1u);
    const std::vector<float>& seen = loaded.control->seen.calls[0].samples;
    ASSERT_EQ(seen.size(), samples.size());
    EXPECT_NEAR(seen[0], c.scaledLevel, 1e-5);
    EXPECT_NEAR(seen[1], -c.scaledLevel, 1e-5);
    if (c.spike != 0.0f) {
      // Compared exactly, since a clamped sample is the limit itself and not the product of a
      // multiplication.
      EXPECT_EQ(seen[1000], c.scaledSpike);
    }
    EXPECT_GE(result.decodeMs, 0.0f);
    EXPECT_TRUE(result.heard);
  });
}

// The case names become part of the test names, so they have to be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Levels, LevelTable, ::testing::ValuesIn(kLevelCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With no samples there is no level to measure, so the segment has to be turned away before any
// scaling or padding; padding it first would hand the library 1.5 s of silence.
TEST(SegmentDecoder, AnEmptySegmentIsNotDecoded) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    const std::atomic<bool> cancel{false};
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, {});
    EXPECT_TRUE(loaded.control->seen.calls.empty());
    EXPECT_EQ(result.duration, 0.0f);
    EXPECT_EQ(result.decodeMs, 0.0f);
  });
}

// Calls RunWhisper directly, without the levelling and padding of DecodeSegment, so the samples
// arrive unchanged. The arguments after the samples are prompt, beam size, temperature, best-of
// and whether non-speech tokens are suppressed. No decode is scripted, and the fake then answers
// with success.
TEST(SegmentDecoder, RunWhisperHandsTheLibraryTheRecognisersSettings) {
  InChild([] {
    Loaded loaded;
    VoiceTuning tuning;
    // Reaches the library as n_threads by way of the loaded models, not as an argument of
    // RunWhisper.
    tuning.threads = 3;
    ASSERT_TRUE(loaded.Load(tuning));
    const std::atomic<bool> cancel{false};
    const std::vector<float> samples(24000, 0.1f);
    const DecodeResult r = RunWhisper(loaded.models, cancel, loaded.models.speech, loaded.models.wordTokens, samples,
                                      nullptr, 0, 0.25f, 3, false);
    EXPECT_TRUE(r.ok);
    ASSERT_EQ(loaded.control->seen.calls.size(), 1u);
    const FakeDecodeCall& call = loaded.control->seen.calls[0];
    const whisper_full_params& p = call.params;
    EXPECT_EQ(call.model, test::kSpeechModel);
    EXPECT_EQ(p.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_EQ(p.n_threads, 3);
    EXPECT_TRUE(p.no_context);
    EXPECT_TRUE(p.no_timestamps);
    EXPECT_TRUE(p.single_segment);
    EXPECT_FALSE(p.print_special);
    EXPECT_FALSE(p.print_progress);
    EXPECT_FALSE(p.print_realtime);
    EXPECT_FALSE(p.print_timestamps);
    EXPECT_EQ(p.max_tokens, 16);
    EXPECT_EQ(call.language, "en");
    EXPECT_FALSE(p.detect_language);
    EXPECT_TRUE(p.suppress_blank);
    EXPECT_FALSE(p.suppress_nst);
    EXPECT_EQ(p.temperature, 0.25f);
    // With an increment above 0 whisper_full would decode again at higher temperatures when a
    // result looks poor. At 0 each call is one decode, and a second look is left to DecodeSegment.
    EXPECT_EQ(p.temperature_inc, 0.0f);
    EXPECT_EQ(p.greedy.best_of, 3);
    EXPECT_FALSE(call.promptSet);
    EXPECT_NE(p.abort_callback, nullptr);
    EXPECT_NE(p.logits_filter_callback, nullptr);
    EXPECT_EQ(p.n_max_text_ctx, 16384);  // the library's defaults otherwise kept
    EXPECT_EQ(call.samples, samples);

    // Beam sizes 0 and 1 both mean greedy sampling; from 2 on the beam search strategy is chosen
    // and the number becomes its beam_size.
    RunWhisper(loaded.models, cancel, loaded.models.speech, loaded.models.wordTokens, samples, "", 1, 0.0f, 1, true);
    RunWhisper(loaded.models, cancel, loaded.models.speech, loaded.models.wordTokens, samples, "Say it.", 2, 0.0f, 1,
               true);
    ASSERT_EQ(loaded.control->seen.calls.size(), 3u);
    const FakeDecodeCall& greedy = loaded.control->seen.calls[1];
    EXPECT_EQ(greedy.params.strategy, WHISPER_SAMPLING_GREEDY);
    EXPECT_FALSE(greedy.promptSet);  // an empty prompt is none
    EXPECT_TRUE(greedy.params.suppress_nst);
    const FakeDecodeCall& beam = loaded.control->seen.calls[2];
    EXPECT_EQ(beam.params.strategy, WHISPER_SAMPLING_BEAM_SEARCH);
    EXPECT_EQ(beam.params.beam_search.beam_size, 2);
    EXPECT_EQ(beam.prompt, "Say it.");
  });
}

// The values fit one rule: frames of 320 samples plus 64, held between 384 and 1500. 24000 samples
// are 75 frames, so 139, raised to 384; 102720 are 321 frames and give 385; 160000 are 500 and
// give 564; 480000 are 1500, so 1564, cut to 1500. The last entry is above the range of a signed
// 32-bit int, so a sample count narrowed too early would show here.
TEST(SegmentDecoder, TheEncoderContextFollowsTheAudio) {
  // 102400 samples are 320 frames and 459840 are 1437; the steps meet there.
  const std::pair<std::size_t, int> table[] = {{0, 384},      {24000, 384},   {80000, 384},   {102400, 384},
                                               {102720, 385}, {160000, 564},  {459839, 1500}, {480000, 1500},
                                               {4000000000u, 1500}};
  for (const auto& [samples, expected] : table) EXPECT_EQ(AudioContextFor(samples), expected) << samples;
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    const std::atomic<bool> cancel{false};
    for (const std::size_t n : {24000u, 80000u, 160000u, 480000u}) {
      const std::vector<float> samples(n, 0.1f);
      RunWhisper(loaded.models, cancel, loaded.models.speech, loaded.models.wordTokens, samples, nullptr, 0, 0, 1,
                 true);
    }
    ASSERT_EQ(loaded.control->seen.calls.size(), 4u);
    EXPECT_EQ(loaded.control->seen.calls[0].params.audio_ctx, 384);
    EXPECT_EQ(loaded.control->seen.calls[1].params.audio_ctx, 384);
    EXPECT_EQ(loaded.control->seen.calls[2].params.audio_ctx, 564);
    EXPECT_EQ(loaded.control->seen.calls[3].params.audio_ctx, 1500);
  });
}

// The first row is flat, so three of 100 equal tokens hold 0.03. The two boosted rows would give
// almost 1, so the result shows that only the first filter call of the decode counts.
TEST(SegmentDecoder, PWordIsTheFirstStepsMassOnTheWordTokens) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    const std::vector<whisper_token> tokens = {11, 12, 13};
    std::vector<float> boosted(kVocab, 0.0f);
    boosted[11] = 20.0f;
    FakeDecode decode;
    decode.steps = {{0, std::vector<float>(kVocab, 0.0f)},  // the first decoder's first step
                    {0, boosted},                            // a second decoder's first step
                    {1, boosted}};                           // a later step
    decode.segments = {" Jack", "."};
    loaded.control->script.decodes = {decode};
    const std::atomic<bool> cancel{false};
    const std::vector<float> samples(24000, 0.1f);
    const DecodeResult r =
        RunWhisper(loaded.models, cancel, loaded.models.speech, tokens, samples, nullptr, 0, 0.0f, 1, true);
    ASSERT_TRUE(r.ok);
    EXPECT_FLOAT_EQ(r.p, 0.03f);
    EXPECT_EQ(r.text, "Jack.");
    ASSERT_EQ(loaded.control->seen.calls.size(), 1u);
    const FakeDecodeCall& call = loaded.control->seen.calls[0];
    // All three steps did pass through the filter, so the value was chosen by the filter's own
    // rule and not because later calls were missing.
    ASSERT_EQ(call.rowsAfterFilter.size(), 3u);
    EXPECT_EQ(call.rowsAfterFilter[0], std::vector<float>(kVocab, 0.0f));  // the logits are left alone
    EXPECT_EQ(call.rowsAfterFilter[1], boosted);

    // Large logits do not overflow: the sums are taken from the row's top.
    std::vector<float> large(kVocab, 500.0f);
    // The exponential of 500 does not fit a float. Measured from the top value 510, token 11
    // weighs 1 and each of the 99 others exp(-10), so p is 1 / (1 + 99 exp(-10)), about 0.9955.
    // That is the same number as e / (99 + e) below.
    large[11] = 510.0f;
    // Token ids outside the vocabulary are not read.
    const std::vector<whisper_token> withStrays = {11, -1, kVocab, 1 << 30};
    FakeDecode second;
    second.steps = {{0, large}};
    loaded.control->script.decodes.push_back(second);
    const DecodeResult big =
        RunWhisper(loaded.models, cancel, loaded.models.speech, withStrays, samples, nullptr, 0, 0.0f, 1, true);
    const double e = std::exp(10.0);
    EXPECT_NEAR(big.p, e / (99.0 + e), 1e-6);

    // No filter call: p 0.
    loaded.control->script.decodes.push_back(Answer({"hm"}));
    EXPECT_EQ(RunWhisper(loaded.models, cancel, loaded.models.speech, tokens, samples, nullptr, 0, 0, 1, true).p, 0.0f);
  });
}

TEST(SegmentDecoder, LeadingBlanksOfTheTextAreRemoved) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    // The segments are joined first and stripped once: "  ", " hello" and " there " make "   hello
    // there ", and the three blanks in front go. The trailing blank stays. A result of blanks
    // alone becomes empty without running past its end.
    loaded.control->script.decodes = {Answer({"  ", " hello", " there "}), Answer({}), Answer({"   "})};
    const std::atomic<bool> cancel{false};
    const std::vector<float> samples(24000, 0.1f);
    auto run = [&] {
      return RunWhisper(loaded.models, cancel, loaded.models.speech, loaded.models.wordTokens, samples, nullptr, 0,
                        0, 1, true);
    };
    EXPECT_EQ(run().text, "hello there ");
    const DecodeResult none = run();
    // No segments is a valid outcome with empty text, kept apart from a failed decode by `ok`.
    EXPECT_TRUE(none.ok);
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(run().text, "");
  });
}

// The second look's call as the library saw it.
struct SecondCall {
  int model;
  whisper_sampling_strategy strategy;
  int beamSize;  // only for beam search
  float temperature;
  int bestOf;
  const char* prompt;  // nullptr: none
};

// One utterance: the first decode, the settings, an optional second decode and the outcome.
// `first` and `p` script the speech model, `second` and `secondP` the second look; a secondP of -1
// makes that decode fail. The last two members have defaults, so that rows which do not need them
// can leave them out.
struct DecisionCase {
  const char* name;
  const char* first;
  double p;
  double seconds;
  std::int32_t rescue;
  bool secondModel;
  const char* second;  // nullptr: no second decode scripted
  double secondP;
  bool heard;
  const char* text;
  bool secondCall;
  SecondCall expected;
  float rescuep = 0.0f;
  const char* prompt = "";
};

void PrintTo(const DecisionCase& c, std::ostream* out) { *out << c.name; }

// Model -1 matches no record; the value fills rows where secondCall is false and `expected` is not
// compared.
constexpr SecondCall kNoCall{-1, WHISPER_SAMPLING_GREEDY, 0, 0, 0, nullptr};
constexpr SecondCall kSecondOpinion{test::kSecondModel, WHISPER_SAMPLING_GREEDY, 0, 0.0f, 1, nullptr};

// The word in the text, or a short text with p 0.05, decides at once. Otherwise a second look
// follows if the mode allows one, its model is there, the text has few distinct words, the segment
// is short and p reaches rescuep. Four distinct words, 3.2 s, or p 0.01 under rescuep 0.02 each
// rule it out. The texts are joined with " | " only when the second look hears the word. Rows that
// expect no second look still script "jack", so a wrongly made call would turn `heard` true.
const DecisionCase kDecisionCases[] = {
    {"TheWord", "Jack.", 0.0, 1.0, 4, true, nullptr, 0, true, "Jack.", false, kNoCall},
    {"ShortWithEnoughP", "uh", 0.05, 1.0, 4, true, nullptr, 0, true, "uh", false, kNoCall},
    {"SecondOpinionHearsIt", "hello there", 0.01, 1.0, 4, true, "jack", 0, true, "hello there | jack", true,
     kSecondOpinion},
    {"SecondOpinionHearsOnlyP", "hello there", 0.01, 1.0, 4, true, "uh", 0.05, true, "hello there | uh", true,
     kSecondOpinion},
    {"SecondOpinionHearsNothing", "hello there", 0.01, 1.0, 4, true, "hello", 0.01, false, "hello there", true,
     kSecondOpinion},
    {"SecondOpinionFails", "hello there", 0.01, 1.0, 4, true, "", -1, false, "hello there", true, kSecondOpinion},
    {"ModeOneWithTheWordAsPrompt", "hello there", 0.01, 1.0, 1, true, "jack", 0, true, "hello there | jack", true,
     {test::kSpeechModel, WHISPER_SAMPLING_GREEDY, 0, 0.0f, 1, "Jack."}},
    {"ModeTwoSamplesWarmer", "hello there", 0.01, 1.0, 2, true, "jack", 0, true, "hello there | jack", true,
     {test::kSpeechModel, WHISPER_SAMPLING_GREEDY, 0, 0.4f, 5, "Say it."}, 0.0f, "Say it."},
    {"ModeFiveSearchesBeams", "hello there", 0.01, 1.0, 5, true, "jack", 0, true, "hello there | jack", true,
     {test::kSpeechModel, WHISPER_SAMPLING_BEAM_SEARCH, 5, 0.0f, 1, nullptr}},
    {"ModeZeroLooksOnce", "hello there", 0.01, 1.0, 0, true, "jack", 0, false, "hello there", false, kNoCall},
    {"ModeFourWithoutItsModel", "hello there", 0.01, 1.0, 4, false, "jack", 0, false, "hello there", false, kNoCall},
    {"FourDistinctWords", "one two three four", 0.01, 1.0, 4, true, "jack", 0, false, "one two three four", false,
     kNoCall},
    {"ALongUtterance", "hello there", 0.01, 3.2, 4, true, "jack", 0, false, "hello there", false, kNoCall},
    {"BelowRescueP", "hello there", 0.01, 1.0, 4, true, "jack", 0, false, "hello there", false, kNoCall, 0.02f},
    // A near form with more than three distinct words is no word, whatever p says.
    {"NearFormInASentence", "i saw jake today", 0.5, 1.0, 4, true, "jack", 0, false, "i saw jake today", false,
     kNoCall},
};

class DecisionTable : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DecisionTable, HearsTheWordOrTakesASecondLook) {
  const DecisionCase& c = GetParam();
  InChild([&c] {
    Loaded loaded;
    VoiceTuning tuning;
    tuning.rescue = c.rescue;
    tuning.rescuep = c.rescuep;
    tuning.prompt = c.prompt;
    ASSERT_TRUE(loaded.Load(tuning, c.secondModel));
    loaded.control->script.decodes = {Answer({c.first}, c.p)};
    if (c.second != nullptr) {
      // The row has to raise the ids of the model that will decode it. Modes 1, 2 and 5 ask the
      // speech model again, while mode 4 asks the second-opinion model.
      const std::vector<int>& word = c.expected.model == test::kSecondModel ? kSecondWord : kSpeechWord;
      FakeDecode second = Answer({c.second}, c.secondP > 0 ? c.secondP : 0.0, word);
      // A secondP below 0 marks the failing decode. The outcome is then that of the first decode
      // alone: not heard, and the first text without a joiner.
      if (c.secondP < 0) second.result = -1;
      loaded.control->script.decodes.push_back(second);
    }
    const std::atomic<bool> cancel{false};
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(c.seconds, 0.1f));
    EXPECT_EQ(result.heard, c.heard);
    EXPECT_EQ(result.text, c.text);
    // The p reported is that of the first decode, also when the second look decided.
    // SecondOpinionHearsOnlyP ends with 0.01 although the second decode gave 0.05.
    EXPECT_NEAR(result.p, c.p, 1e-6);
    EXPECT_GT(result.decodeMs, 0.0f);
    const std::vector<FakeDecodeCall>& calls = loaded.control->seen.calls;
    ASSERT_EQ(calls.size(), c.secondCall ? 2u : 1u);
    EXPECT_EQ(calls[0].model, test::kSpeechModel);
    // The first decode is the same in all modes: greedy at temperature 0 with one candidate. The
    // rescue settings shape only the second.
    EXPECT_EQ(calls[0].params.temperature, 0.0f);
    EXPECT_EQ(calls[0].params.greedy.best_of, 1);
    if (!c.secondCall) return;
    const FakeDecodeCall& second = calls[1];
    EXPECT_EQ(second.model, c.expected.model);
    EXPECT_EQ(second.params.strategy, c.expected.strategy);
    if (c.expected.strategy == WHISPER_SAMPLING_BEAM_SEARCH) {
      EXPECT_EQ(second.params.beam_search.beam_size, c.expected.beamSize);
    }
    EXPECT_EQ(second.params.temperature, c.expected.temperature);
    EXPECT_EQ(second.params.greedy.best_of, c.expected.bestOf);
    EXPECT_EQ(second.promptSet, c.expected.prompt != nullptr);
    if (c.expected.prompt != nullptr) {
      EXPECT_EQ(second.prompt, c.expected.prompt);
    }
    // The second look gets the samples already levelled and padded, not the raw segment and not a
    // copy scaled twice.
    EXPECT_EQ(second.samples, calls[0].samples);
  });
}

INSTANTIATE_TEST_SUITE_P(Utterances, DecisionTable, ::testing::ValuesIn(kDecisionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The second look's line with the rescue log switch, as DecodeSegment logs
// it; `on` says whether it is asked for.
void ExpectSecondLookLine(bool on) {
  Loaded loaded;
  ASSERT_TRUE(loaded.Load(VoiceTuning{}));
  loaded.control->script.decodes = {Answer({"hello there"}, 0.01), Answer({"uh"}, 0.05, kSecondWord),
                                    Answer({"hello there"}, 0.01), Answer({"so"}, 0.01, kSecondWord)};
  const std::atomic<bool> cancel{false};
  // Created after the load, so that the lines logged while loading are not among those compared.
  test::LogCapture capture;
  EXPECT_TRUE(DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(1.0, 0.1f)).heard);
  EXPECT_FALSE(DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(1.0, 0.1f)).heard);
  if (on) {
    EXPECT_EQ(capture.LevelLines(),
              (std::vector<std::string>{"info voice: second look 'hello there' -> 'uh' p 0.050: the word",
                                        "info voice: second look 'hello there' -> 'so' p 0.010"}));
  } else {
    EXPECT_TRUE(capture.LevelLines().empty());
  }
}

// Each half has its own child, so the switch set in the second cannot reach the first or any later
// test.
TEST(SegmentDecoder, TheSecondLookIsLoggedOnlyWhenAsked) {
  InChild([] { ExpectSecondLookLine(false); });
  InChild([] {
    ::setenv("HV_VOICE_RESCUE_LOG", "", 1);
    ExpectSecondLookLine(true);
  });
}

// The diagnostics switch is kept from its first use for the whole process:
// this case runs in a fresh copy of this program.
TEST(SegmentDecoder, TheSecondLookIsLoggedWithTheDiagnostics) {
  // In this style the death test starts the program anew and runs only this case up to the
  // statement, so no earlier use of the switch is inherited. A plain fork would copy whatever this
  // process had already read.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Failures inside the statement do not reach the parent by themselves, so they are turned into
  // exit status 1. _Exit does not flush stdio, which is why the output is flushed just before it.
  // The rescue switch is unset so that the diagnostics switch alone has to bring the lines.
  EXPECT_EXIT(
      {
        ::setenv("HV_VOICE_DIAGNOSTICS", "1", 1);
        ::unsetenv("HV_VOICE_RESCUE_LOG");
        ExpectSecondLookLine(true);
        std::fflush(nullptr);
        std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SegmentDecoder, AFailedDecodeIsWarnedAndGivesNothing) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    // The answer would be heard if the decode succeeded, so empty text and p 0 show that nothing
    // is taken from a failed one.
    FakeDecode failing = Answer({"Jack"}, 0.5);
    failing.result = -1;
    loaded.control->script.decodes = {failing};
    const std::atomic<bool> cancel{false};
    test::LogCapture capture;
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(1.0, 0.1f));
    EXPECT_EQ(capture.LevelLines(), std::vector<std::string>{"warn voice: whisper_full failed"});
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.p, 0.0f);
    EXPECT_EQ(result.decodeMs, 0.0f);
    EXPECT_FALSE(result.heard);
    EXPECT_FLOAT_EQ(result.duration, 1.0f);
    // One call: a failed first decode is not followed by a second look.
    ASSERT_EQ(loaded.control->seen.calls.size(), 1u);
    EXPECT_FALSE(loaded.control->seen.calls[0].aborted);
  });
}

TEST(SegmentDecoder, ACancelledDecodeAbortsSilently) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    loaded.control->script.decodes = {Answer({"Jack"})};
    // Already set before the decode starts. whisper_full is still entered, and its abort callback,
    // which reads this flag, ends it.
    const std::atomic<bool> cancel{true};
    test::LogCapture capture;
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(1.0, 0.1f));
    // Both a cancel and a failure leave the result empty; the log tells them apart, since a cancel
    // gives no warning.
    EXPECT_TRUE(capture.LevelLines().empty());
    ASSERT_EQ(loaded.control->seen.calls.size(), 1u);
    EXPECT_TRUE(loaded.control->seen.calls[0].aborted);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.decodeMs, 0.0f);
    EXPECT_FALSE(result.heard);
  });
}

// The header of a dump of `samples` samples, byte by byte.
std::vector<unsigned char> DumpHeader(std::uint32_t samples) {
  // Two bytes per sample. For 7 samples the data size is 14 and the size in the RIFF field 50: the
  // whole file of 58 bytes less the first 8.
  const std::uint32_t data = samples * 2;
  // Taken apart by shifts, so the expected bytes do not depend on the byte order of the machine.
  auto le32 = [](std::uint32_t v) {
    return std::vector<unsigned char>{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
  };
  std::vector<unsigned char> h = {'R', 'I', 'F', 'F'};
  for (unsigned char b : le32(data + 36)) h.push_back(b);
  for (char ch : std::string("WAVEfmt ")) h.push_back(static_cast<unsigned char>(ch));
  const unsigned char fmt[] = {16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3e, 0, 0, 0x00, 0x7d, 0, 0, 2, 0, 16, 0};
  h.insert(h.end(), std::begin(fmt), std::end(fmt));
  for (char ch : std::string("data")) h.push_back(static_cast<unsigned char>(ch));
  for (unsigned char b : le32(data)) h.push_back(b);
  return h;
}

// The file number counts up within the process and starts at 0000 in the fresh child. In a shared
// process earlier dumps would shift the names.
TEST(SegmentDecoder, DumpsAreNumberedWavFiles) {
  InChild([] {
    test::ScratchDir dumps;
    WriteSegmentWav(dumps.path(), std::vector<float>{1.0f, -1.0f, 0.5f, -0.5f, 2.0f, -3.0f, 0.0f});
    WriteSegmentWav(dumps.path(), std::vector<float>{0.25f});
    ASSERT_TRUE(fs::exists(dumps / "voice_segment_0000.wav"));
    ASSERT_TRUE(fs::exists(dumps / "voice_segment_0001.wav"));
    const std::vector<unsigned char> bytes = test::ReadFileBytes(dumps / "voice_segment_0000.wav");
    ASSERT_EQ(bytes.size(), 44u + 14u);
    EXPECT_EQ(std::vector<unsigned char>(bytes.begin(), bytes.begin() + 44), DumpHeader(7));
    std::vector<std::int16_t> samples;
    // Each sample is put together low byte first; the cast to 16 bits turns values from 0x8000 up
    // into negative ones.
    for (std::size_t i = 44; i + 1 < bytes.size(); i += 2) {
      samples.push_back(static_cast<std::int16_t>(bytes[i] | (bytes[i + 1] << 8)));
    }
    // The scale is 32767 on both sides: 0.5 gives 16383.5, rounded away from zero to 16384. 2.0
    // and -3.0 are clamped first, so the lowest value is -32767, not -32768.
    EXPECT_EQ(samples, (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 32767, -32767, 0}));

    // Has an independent WAV reader confirm the format, which a comparison with our own header
    // cannot do. Without Python at this path the case ends here, with the checks above passed.
    if (!fs::exists("/usr/bin/python3")) return;
    const std::string script =
        "import wave,struct,sys\n"
        "w=wave.open(sys.argv[1],'rb')\n"
        "n=w.getnframes()\n"
        "print(w.getframerate(),w.getnchannels(),w.getsampwidth(),*struct.unpack('<%dh'%n,w.readframes(n)))\n";
    test::WriteFileText(dumps / "read.py", script);
    const std::string command =
        "/usr/bin/python3 " + (dumps / "read.py").string() + " " + (dumps / "voice_segment_0000.wav").string();
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256] = {};
    // Kept in a variable so that the pipe is closed before the assertion, which returns from the
    // body when it fails.
    const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
    ::pclose(pipe);
    ASSERT_TRUE(read);
    EXPECT_EQ(std::string(line), "16000 1 2 32767 -32767 16384 -16384 32767 -32767 0\n");
  });
}

TEST(SegmentDecoder, HvVoiceDumpWritesEachDecodedSegment) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    test::ScratchDir dumps;
    ::setenv("HV_VOICE_DUMP", dumps.path().c_str(), 1);
    // Two answers for three segments: the middle one is under the level floor and never reaches
    // the library.
    loaded.control->script.decodes = {Answer({"Jack"}), Answer({"Jack"})};
    const std::atomic<bool> cancel{false};
    DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(0.5, 0.01f));
    DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(0.5, 0.000001f));  // too quiet: no decode, no dump
    DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(2.0, 0.01f));
    ASSERT_EQ(loaded.control->seen.calls.size(), 2u);
    const std::vector<unsigned char> first = test::ReadFileBytes(dumps / "voice_segment_0000.wav");
    // The levelled and padded samples, as decoded.
    ASSERT_EQ(first.size(), 44u + 2u * 24000u);
    EXPECT_EQ(std::vector<unsigned char>(first.begin(), first.begin() + 44), DumpHeader(24000));
    // 0.7 * 32767 is 22936.9, rounded to 22937. The raw level of 0.01 would have given 328, so the
    // dump is taken after the levelling.
    EXPECT_EQ(static_cast<std::int16_t>(first[44] | (first[45] << 8)), 22937);  // 0.7
    // The 2 s segment is longer than the padded minimum and keeps its 32000 samples. It gets
    // number 0001, so the quiet segment before it used up no number.
    EXPECT_EQ(test::ReadFileBytes(dumps / "voice_segment_0001.wav").size(), 44u + 2u * 32000u);
    EXPECT_FALSE(fs::exists(dumps / "voice_segment_0002.wav"));
  });
}

TEST(SegmentDecoder, ADumpFolderThatCannotBeWrittenIsSkipped) {
  InChild([] {
    Loaded loaded;
    ASSERT_TRUE(loaded.Load(VoiceTuning{}));
    test::ScratchDir dumps;
    // A regular file in place of the folder makes the write fail for every user; missing write
    // permission would not stop root.
    test::WriteFileText(dumps / "a file", "");
    ::setenv("HV_VOICE_DUMP", (dumps / "a file").c_str(), 1);
    loaded.control->script.decodes = {Answer({"Jack"})};
    const std::atomic<bool> cancel{false};
    test::LogCapture capture;
    const VoiceResult result = DecodeSegment(loaded.models, loaded.tuning, cancel, Tone(1.0, 0.1f));
    EXPECT_TRUE(result.heard);
    EXPECT_EQ(loaded.control->seen.calls.size(), 1u);
    EXPECT_TRUE(capture.LevelLines().empty());
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(dumps.path())) {
      (void)entry;
      ++entries;
    }
    // The planted file is the only entry, so nothing was written next to it instead.
    EXPECT_EQ(entries, 1u);
  });
}

}  // namespace
}  // namespace hv
