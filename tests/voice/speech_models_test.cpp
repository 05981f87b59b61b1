// Loading the speech models over the scripted fake library: the failures
// of each step with their line and detail, what a success hands the
// library, the word tokens, the second-opinion model and the thread count.
#include "voice/speech_models.h"

#include <zlib.h>

#include <functional>
#include <regex>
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
using test::FakeWhisperControl;
using test::InChild;

// Loads the speech models through LoadSpeechModels over the scripted library and checks the
// handles, the detail, the log lines and the bytes the library read. Model files hold patterned
// bytes, and the CRC computed here over what was written is compared with the one in the fake's
// record, which shows that each file arrived whole and in order. The runtime has to be in place
// before a load, and FreeSpeechModels has to follow it, also after a failure;
// ExpectEachCreatedFreedOnce then goes through the fake's records. Tests that need the runtime run
// in a forked child, while those of plain helpers such as DecodingThreads and ReadWholeFile run in
// place.
std::uint32_t ZlibCrc(const std::vector<unsigned char>& bytes) {
  return static_cast<std::uint32_t>(::crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

// Every context the fake handed out was freed exactly once, and no other.
void ExpectEachCreatedFreedOnce(const FakeWhisperControl& control) {
  for (std::size_t i = 0; i < control.seen.models.size(); ++i) {
    const test::FakeModelRecord& model = control.seen.models[i];
    // A refused init also leaves a record, with `created` false; freeing it would be as wrong as
    // freeing a real one twice.
    EXPECT_EQ(model.frees, model.created ? 1 : 0) << "model " << i;
  }
}

// Scripted loads the fake before the test begins. Missing leaves the folder without a runtime.
// NoVariantRuns places the base libraries and one CPU variant that scores 0, so there is something
// to load but nothing this CPU is said to run.
enum class Runtime { Scripted, Missing, NoVariantRuns };

// Each failing row breaks one step of the order runtime, VAD model, speech model. The two handle
// flags say what the steps before it left behind: a speech model that fails leaves the VAD handle
// set, and the caller frees it.
struct LoadCase {
  const char* name;
  Runtime runtime;
  bool vadFile, speechFile;
  bool failVad, failSpeech;
  const char* lastLine;  // level and text; "<folder>" stands for the voice folder
  VoiceDetail detail;
  bool vadHandle, speechHandle;
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

// A missing or refused model leaves the detail at Loading; the false return and the error line
// tell of the failure. Only the two runtime failures have details of their own.
const LoadCase kLoadCases[] = {
    {"NoRuntime", Runtime::Missing, true, true, false, false, "error voice: cannot load libggml-base.so from <folder>",
     VoiceDetail::RuntimeFailed, false, false},
    {"NoVariantRuns", Runtime::NoVariantRuns, true, true, false, false,
     "error voice: this CPU runs none of the 1 ggml-cpu variants in <folder>", VoiceDetail::CpuUnsupported, false,
     false},
    {"NoVadModel", Runtime::Scripted, false, true, false, false,
     "error voice: cannot read <folder>/ggml-silero-v6.2.0.bin", VoiceDetail::Loading, false, false},
    {"VadInitFails", Runtime::Scripted, true, true, true, false, "error voice: VAD model load failed",
     VoiceDetail::Loading, false, false},
    {"NoSpeechModel", Runtime::Scripted, true, false, false, false,
     "error voice: cannot read <folder>/ggml-base.en-q5_1.bin", VoiceDetail::Loading, true, false},
    {"SpeechInitFails", Runtime::Scripted, true, true, false, true, "error voice: speech model load failed",
     VoiceDetail::Loading, true, false},
    {"Loads", Runtime::Scripted, true, true, false, false, "", VoiceDetail::None, true, true},
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, GivesItsDetailAndLineAndKeepsHandlesForFree) {
  const LoadCase& c = GetParam();
  InChild([&c] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    FakeWhisperControl* control = nullptr;
    if (c.runtime == Runtime::Scripted) {
      control = test::LoadScriptedRuntime(folder);
      ASSERT_NE(control, nullptr);
      control->script.failVadInit = c.failVad;
      // Counts the speech library's inits from 0, so 0 refuses the speech model and -1 refuses
      // none. The VAD model has its own switch and is not counted.
      control->script.failInitAt = c.failSpeech ? 0 : -1;
    } else if (c.runtime == Runtime::NoVariantRuns) {
      test::PlaceSpeechBase(folder);
      test::PlaceCpuVariant(folder, "haswell", test::FakeCpuVariant::Score0);
    }
    if (c.vadFile) test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 100, 1);
    if (c.speechFile) test::WriteModelFile(folder / "ggml-base.en-q5_1.bin", 100, 2);

    VoiceTuning tuning;
    // Mode 0 asks for no second-opinion model. In the default mode its missing file would add a
    // warning to the lines checked below.
    tuning.rescue = 0;
    SpeechModels models;
    // Starts at a value that no row expects, so a load that left the detail untouched would fail
    // every row.
    std::atomic<VoiceDetail> detail{VoiceDetail::FilesMissing};
    test::LogCapture capture;
    const bool ok = LoadSpeechModels(models, tuning, folder, detail, 8);
    EXPECT_EQ(ok, c.detail == VoiceDetail::None);
    EXPECT_EQ(detail.load(), c.detail);
    const std::vector<std::string> lines = capture.LevelLines();
    int errors = 0;
    for (const std::string& line : lines) errors += line.starts_with("error ") ? 1 : 0;
    // A failure is logged once, by the step that failed, and not again by its callers.
    EXPECT_EQ(errors, ok ? 0 : 1);
    if (*c.lastLine != '\0') {
      std::string expected = c.lastLine;
      if (const std::size_t at = expected.find("<folder>"); at != std::string::npos) {
        // The placeholder is 8 characters long. The real path is known only at run time, so the
        // table cannot hold it.
        expected.replace(at, 8, folder.string());
      }
      ASSERT_FALSE(lines.empty());
      // Compared as a prefix, which leaves room for a reason after it, such as the dynamic
      // loader's own message.
      EXPECT_TRUE(lines.back().starts_with(expected)) << lines.back();
    }
    EXPECT_EQ(models.vad != nullptr, c.vadHandle);
    EXPECT_EQ(models.speech != nullptr, c.speechHandle);
    // Has to work on whatever a failed load left, from no handle to the VAD alone. It sets the
    // handles to null, which is what makes the second call below harmless; the records are checked
    // again to show that it freed nothing twice.
    FreeSpeechModels(models);
    EXPECT_EQ(models.vad, nullptr);
    EXPECT_EQ(models.speech, nullptr);
    if (control != nullptr) ExpectEachCreatedFreedOnce(*control);
    FreeSpeechModels(models);  // nothing left to free
    if (control != nullptr) ExpectEachCreatedFreedOnce(*control);
  });
}

INSTANTIATE_TEST_SUITE_P(Folders, LoadTable, ::testing::ValuesIn(kLoadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechModels, ASuccessHandsTheLibraryTheFilesAndItsSettings) {
  InChild([] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    FakeWhisperControl* control = test::LoadScriptedRuntime(folder);
    ASSERT_NE(control, nullptr);
    test::ScriptWordTokens(*control);
    // Sizes that are no multiple of the fake's read size.
    const std::vector<unsigned char> vad = test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 1001, 1);
    const std::vector<unsigned char> speech = test::WriteModelFile(folder / "ggml-base.en-q5_1.bin", 4099, 2);
    // Threads are left to the automatic choice, which gives 2 for the 8 hardware threads passed
    // below.
    VoiceTuning tuning;
    tuning.rescue = 0;
    SpeechModels models;
    std::atomic<VoiceDetail> detail{VoiceDetail::FilesMissing};
    test::LogCapture capture;
    ASSERT_TRUE(LoadSpeechModels(models, tuning, folder, detail, 8));
    const std::vector<std::string> lines = capture.LevelLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        lines[0], std::regex("info voice: ggml-base\\.en-q5_1\\.bin and ggml-silero-v6\\.2\\.0\\.bin loaded in "
                             "[0-9]+ ms, 2 threads")))
        << lines[0];
    EXPECT_EQ(models.threadsInUse, 2);

    // The order of the records is the load order: VAD first, then speech. kVadModel and
    // kSpeechModel rely on it.
    ASSERT_EQ(control->seen.models.size(), 2u);
    const test::FakeModelRecord& v = control->seen.models[test::kVadModel];
    EXPECT_TRUE(v.vad);
    EXPECT_EQ(v.vadResets, 1);
    EXPECT_EQ(v.vadParams.n_threads, 1);
    EXPECT_FALSE(v.vadParams.use_gpu);
    // The count alone would miss blocks read twice or out of order; the CRC catches those. sawEof
    // shows that the loader also reported the end of the data.
    EXPECT_EQ(v.bytes, vad.size());
    EXPECT_EQ(v.crc, ZlibCrc(vad));
    EXPECT_TRUE(v.sawEof);
    const test::FakeModelRecord& s = control->seen.models[test::kSpeechModel];
    EXPECT_FALSE(s.vad);
    EXPECT_FALSE(s.params.use_gpu);
    EXPECT_TRUE(s.params.flash_attn);
    EXPECT_EQ(s.params.dtw_mem_size, std::size_t{1024 * 1024 * 128});  // the library's defaults kept
    EXPECT_EQ(s.bytes, speech.size());
    EXPECT_EQ(s.crc, ZlibCrc(speech));
    EXPECT_TRUE(s.sawEof);
    // " Jack" and " jack" are one token each. " JACK" is two, 13 and 14, and adds neither.
    EXPECT_EQ(models.wordTokens, (std::vector<whisper_token>{11, 12}));
    FreeSpeechModels(models);
    ExpectEachCreatedFreedOnce(*control);
  });
}

TEST(SpeechModels, HvVoiceModelNamesTheSpeechModel) {
  InChild([] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    FakeWhisperControl* control = test::LoadScriptedRuntime(folder);
    ASSERT_NE(control, nullptr);
    test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 10, 1);
    // The default speech file is not written, so the load can succeed only by taking the name from
    // the environment. The name is looked up inside the voice folder.
    const std::vector<unsigned char> tiny = test::WriteModelFile(folder / "tiny.bin", 20, 3);
    ::setenv("HV_VOICE_MODEL", "tiny.bin", 1);
    VoiceTuning tuning;
    tuning.rescue = 0;
    // A thread count in the tuning wins over the 64 hardware threads, which would give 4 by
    // themselves.
    tuning.threads = 3;
    SpeechModels models;
    std::atomic<VoiceDetail> detail{VoiceDetail::None};
    test::LogCapture capture;
    ASSERT_TRUE(LoadSpeechModels(models, tuning, folder, detail, 64));
    ASSERT_EQ(capture.LevelLines().size(), 1u);
    EXPECT_TRUE(capture.LevelLines()[0].starts_with("info voice: tiny.bin and ggml-silero-v6.2.0.bin loaded in "));
    EXPECT_TRUE(capture.LevelLines()[0].ends_with(" ms, 3 threads"));
    ASSERT_EQ(control->seen.models.size(), 2u);
    EXPECT_EQ(control->seen.models[test::kSpeechModel].crc, ZlibCrc(tiny));
    FreeSpeechModels(models);
  });
}

// The library's model reading can be held (the recogniser's stop waits on
// it); meanwhile the owner reads Loading.
TEST(SpeechModels, WhileTheLibraryReadsAModelTheDetailIsLoading) {
  InChild([] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    FakeWhisperControl* control = test::LoadScriptedRuntime(folder);
    ASSERT_NE(control, nullptr);
    test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 10, 1);
    test::WriteModelFile(folder / "ggml-base.en-q5_1.bin", 20, 2);
    // Carries the detail into the callback. The fake takes a plain function pointer with a user
    // pointer, so the lambda cannot capture; `seen` stays alive on this stack for the whole load.
    struct Seen {
      std::atomic<VoiceDetail>* detail;
      std::vector<VoiceDetail> during;
    };
    std::atomic<VoiceDetail> detail{VoiceDetail::FilesMissing};
    Seen seen{&detail, {}};
    control->script.onInitUser = &seen;
    control->script.onInit = [](void* user) {
      auto* s = static_cast<Seen*>(user);
      s->during.push_back(s->detail->load());
    };
    SpeechModels models;
    ASSERT_TRUE(LoadSpeechModels(models, VoiceTuning{}, folder, detail, 8));
    // One entry, as no second-opinion file is present and the hook ran once. It saw Loading and
    // not the initial FilesMissing, so the detail is set before the library starts to read.
    EXPECT_EQ(seen.during, std::vector<VoiceDetail>{VoiceDetail::Loading});
    EXPECT_EQ(detail.load(), VoiceDetail::None);
    FreeSpeechModels(models);
  });
}

// What the tokeniser answers for each of the three forms and the ids WordTokens should keep.
// `expected` follows the order of the forms.
struct TokenCase {
  const char* name;
  std::vector<std::vector<whisper_token>> forms;  // " Jack", " jack", " JACK"; empty: not tokenised
  std::vector<whisper_token> expected;
};

void PrintTo(const TokenCase& c, std::ostream* out) { *out << c.name; }

class WordTokenTable : public ::testing::TestWithParam<TokenCase> {};

TEST_P(WordTokenTable, KeepsSingleTokensOnce) {
  const TokenCase& c = GetParam();
  InChild([&c] {
    test::ScratchDir scratch;
    FakeWhisperControl* control = test::LoadScriptedRuntime(scratch.path());
    ASSERT_NE(control, nullptr);
    const char* forms[] = {" Jack", " jack", " JACK"};
    for (int i = 0; i < 3; ++i) {
      // An empty entry is not scripted at all, so the fake has no tokens to give for that form.
      if (!c.forms[i].empty()) control->script.tokens.push_back({-1, forms[i], c.forms[i]});
    }
    ModelBuffer model;
    // Any bytes will do, as the fake does not parse them. The buffer has to outlive the loader,
    // which reads from it.
    model.bytes = {1, 2, 3};
    whisper_model_loader loader = BufferLoader(model);
    whisper_context* context = Whisper().whisper_init_with_params(&loader, Whisper().whisper_context_default_params());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(WordTokens(context), c.expected);
    // The context was made here without a SpeechModels to own it, so it is freed by hand.
    Whisper().whisper_free(context);
  });
}

// A form counts only when it is exactly one token. An id shared by two forms is kept once, since
// the ids feed the sum behind p(word), where a double could count twice. Nine tokens are more than
// the buffer holds; whisper_tokenize then returns a negative count, which must not be taken for a
// usable one.
const TokenCase kTokenCases[] = {
    {"OneTokenEach", {{11}, {12}, {13}}, {11, 12, 13}},
    {"TwoTokensGiveNothing", {{11}, {12}, {13, 14}}, {11, 12}},
    {"ARepeatedIdOnce", {{11}, {11}, {12}}, {11, 12}},
    {"UntokenisedFormsGiveNothing", {{}, {12}, {}}, {12}},
    {"MoreThanTheBufferGivesNothing", {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {12}, {13}}, {12, 13}},
};

INSTANTIATE_TEST_SUITE_P(Forms, WordTokenTable, ::testing::ValuesIn(kTokenCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Which mode and file name are asked for, which file is there, and what the load says of it.
// ItsOwnFileMissing has the default file present and still expects a warning: a configured name
// that is missing does not fall back to the default.
struct RescueCase {
  const char* name;
  std::int32_t rescue;
  const char* rescueModel;
  const char* fileInFolder;  // "" when none
  const char* line;          // "" when the load says nothing of a second opinion
  bool loaded;
};

void PrintTo(const RescueCase& c, std::ostream* out) { *out << c.name; }

const RescueCase kRescueCases[] = {
    {"NoFile", 4, "", "", "warn voice: second opinion model ggml-small.en-q5_1.bin not loaded, short utterances are decoded once",
     false},
    {"DefaultFile", 4, "", "ggml-small.en-q5_1.bin", "info voice: second opinion ggml-small.en-q5_1.bin", true},
    {"ItsOwnFile", 4, "other.bin", "other.bin", "info voice: second opinion other.bin", true},
    {"ItsOwnFileMissing", 4, "other.bin", "ggml-small.en-q5_1.bin",
     "warn voice: second opinion model other.bin not loaded, short utterances are decoded once", false},
    {"OtherModesReadNone", 2, "", "ggml-small.en-q5_1.bin", "", false},
};

class SecondOpinionTable : public ::testing::TestWithParam<RescueCase> {};

TEST_P(SecondOpinionTable, IsLoadedOnlyInModeFourAndNeverFatal) {
  const RescueCase& c = GetParam();
  InChild([&c] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    FakeWhisperControl* control = test::LoadScriptedRuntime(folder);
    ASSERT_NE(control, nullptr);
    test::ScriptWordTokens(*control);
    test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 10, 1);
    test::WriteModelFile(folder / "ggml-base.en-q5_1.bin", 20, 2);
    std::vector<unsigned char> second;
    // Stays empty when the row has no file; its CRC is compared only in rows where the model is
    // loaded.
    if (*c.fileInFolder != '\0') second = test::WriteModelFile(folder / c.fileInFolder, 30, 3);
    VoiceTuning tuning;
    tuning.rescue = c.rescue;
    tuning.rescueModel = c.rescueModel;
    SpeechModels models;
    std::atomic<VoiceDetail> detail{VoiceDetail::None};
    test::LogCapture capture;
    ASSERT_TRUE(LoadSpeechModels(models, tuning, folder, detail, 8));
    std::vector<std::string> seconds;
    // The load also logs its summary line, so only the lines about the second opinion are picked
    // out. A wanted line must then be the only one of its kind.
    for (const std::string& line : capture.LevelLines()) {
      if (line.find("second opinion") != std::string::npos) seconds.push_back(line);
    }
    if (*c.line == '\0') {
      EXPECT_TRUE(seconds.empty());
    } else {
      EXPECT_EQ(seconds, std::vector<std::string>{c.line});
    }
    EXPECT_EQ(models.secondOpinion != nullptr, c.loaded);
    if (c.loaded) {
      ASSERT_EQ(control->seen.models.size(), 3u);
      EXPECT_EQ(control->seen.models[test::kSecondModel].crc, ZlibCrc(second));
      EXPECT_FALSE(control->seen.models[test::kSecondModel].params.use_gpu);
      EXPECT_TRUE(control->seen.models[test::kSecondModel].params.flash_attn);
      // Looked up in the second model itself. The same words have other ids there, and the speech
      // model's 11 and 12 would point at unrelated tokens.
      EXPECT_EQ(models.secondOpinionTokens, (std::vector<whisper_token>{21, 22}));
    } else {
      // A file that cannot be read, or a mode that does not want it, never gets as far as an init,
      // so there is no third record.
      EXPECT_EQ(control->seen.models.size(), 2u);
      EXPECT_TRUE(models.secondOpinionTokens.empty());
    }
    EXPECT_EQ(models.wordTokens, (std::vector<whisper_token>{11, 12}));
    FreeSpeechModels(models);
    EXPECT_EQ(models.secondOpinion, nullptr);
    ExpectEachCreatedFreedOnce(*control);
  });
}

INSTANTIATE_TEST_SUITE_P(Modes, SecondOpinionTable, ::testing::ValuesIn(kRescueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A second-opinion model the library refuses is not fatal either.
TEST(SpeechModels, ASecondOpinionTheLibraryRefusesIsWarnedOnce) {
  InChild([] {
    test::ScratchDir scratch;
    const fs::path folder = scratch.path();
    FakeWhisperControl* control = test::LoadScriptedRuntime(folder);
    ASSERT_NE(control, nullptr);
    // Refuses the second counted init. Init 0 is the speech model, so that one still loads and
    // only the second opinion is turned away.
    control->script.failInitAt = 1;
    test::WriteModelFile(folder / "ggml-silero-v6.2.0.bin", 10, 1);
    test::WriteModelFile(folder / "ggml-base.en-q5_1.bin", 20, 2);
    test::WriteModelFile(folder / "ggml-small.en-q5_1.bin", 30, 3);
    SpeechModels models;
    std::atomic<VoiceDetail> detail{VoiceDetail::None};
    test::LogCapture capture;
    ASSERT_TRUE(LoadSpeechModels(models, VoiceTuning{}, folder, detail, 8));
    // Here the file is present and readable, so the warning comes from the refused init, with the
    // same wording as for a missing file.
    EXPECT_EQ(test::Count(capture.Text(), "voice: second opinion model ggml-small.en-q5_1.bin not loaded"), 1);
    EXPECT_EQ(models.secondOpinion, nullptr);
    FreeSpeechModels(models);
    ExpectEachCreatedFreedOnce(*control);
  });
}

// A positive tuning value is taken as it is, whatever the hardware. For 0 or less the results fit
// a quarter of the hardware threads held between 1 and 4: 8 gives 2, 19 gives 4, 3 gives 0 and is
// raised to 1, and 64 gives 16 and is cut to 4. A hardware count of 0, which the standard library
// reports when it does not know, still gives one thread.
TEST(SpeechModels, DecodingThreadsFromTheTuningOrTheHardware) {
  EXPECT_EQ(DecodingThreads(3, 64), 3);
  EXPECT_EQ(DecodingThreads(1, 1), 1);
  const std::pair<unsigned, std::int32_t> automatic[] = {{0, 1}, {2, 1}, {3, 1}, {4, 1}, {8, 2},
                                                         {19, 4}, {20, 4}, {64, 4}};
  for (const auto& [hardware, expected] : automatic) {
    EXPECT_EQ(DecodingThreads(0, hardware), expected) << hardware;
    EXPECT_EQ(DecodingThreads(-2, hardware), expected) << hardware;
  }
}

TEST(SpeechModels, ReadWholeFileReadsFilesOnly) {
  test::ScratchDir scratch;
  ModelBuffer buffer;
  const std::vector<unsigned char> bytes = test::WriteModelFile(scratch / "m.bin", 300, 5);
  // A leftover read position has to go back to 0, or a loader over the new contents would skip
  // their first 7 bytes.
  buffer.position = 7;
  ASSERT_TRUE(ReadWholeFile(scratch / "m.bin", buffer));
  EXPECT_EQ(buffer.bytes, bytes);
  EXPECT_EQ(buffer.position, 0u);
  test::WriteFileText(scratch / "empty.bin", "");
  // An empty file is read successfully and replaces the 300 bytes from before; it is not treated
  // as missing.
  EXPECT_TRUE(ReadWholeFile(scratch / "empty.bin", buffer));
  EXPECT_TRUE(buffer.bytes.empty());
  EXPECT_FALSE(ReadWholeFile(scratch / "missing.bin", buffer));
  fs::create_directory(scratch / "folder.bin");
  // On Linux a folder can be opened for reading and fails only at the read itself, so a successful
  // open is not enough to accept the path.
  EXPECT_FALSE(ReadWholeFile(scratch / "folder.bin", buffer));
  EXPECT_TRUE(buffer.bytes.empty());
}

TEST(SpeechModels, TheBufferLoaderHandsOutWhatIsLeft) {
  ModelBuffer buffer;
  buffer.bytes = {1, 2, 3, 4, 5};
  // The loader works on `buffer` itself through its context pointer and moves its position, so the
  // buffer has to stay in place while the loader is used.
  whisper_model_loader loader = BufferLoader(buffer);
  unsigned char out[8] = {};
  EXPECT_FALSE(loader.eof(loader.context));
  EXPECT_EQ(loader.read(loader.context, out, 3), 3u);
  EXPECT_EQ(out[2], 3);
  // Eight bytes are asked for and two are left, so the return value is 2 and only out[0] and
  // out[1] are written. A loader that trusted the requested size would read past the end of the
  // buffer.
  EXPECT_EQ(loader.read(loader.context, out, 8), 2u);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
  EXPECT_TRUE(loader.eof(loader.context));
  // Reading at the end gives 0 and can be repeated; the position does not move beyond the size.
  EXPECT_EQ(loader.read(loader.context, out, 8), 0u);
  loader.close(loader.context);
  EXPECT_EQ(buffer.bytes.size(), 5u);  // close leaves the buffer to its owner
}

}  // namespace
}  // namespace hv
