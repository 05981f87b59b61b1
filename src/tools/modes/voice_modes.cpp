/*
 * Carries out two speech runs over one recogniser interface. The file run turns each recording
 * into 16 kHz mono samples, resets the recogniser, feeds it block by block, flushes it and then
 * takes the utterances, so each report belongs to one file. The listen run polls instead: a pass
 * shows the prompts that are due, reads the microphone, measures the level, feeds the recogniser
 * and prints what came back. Both start audio first and leave its shutdown to a local guard that
 * covers the early returns.
 */
#include "tools/modes/voice_modes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "display/platform_report.h"
#include "platform/env.h"
#include "platform/sdl.h"
#include "platform/sdl_audio_stream.h"
#include "voice/microphone.h"
#include "voice/voice_recognizer.h"

namespace hv {
namespace {

constexpr int kRate = 16000;
constexpr std::size_t kFeedBlock = 16000;   // one second
constexpr std::size_t kLevelBlock = 160;    // 10 ms
// Lies below the -90.3 that VoiceBlockLevelDb gives for silence, so the first measured block
// always replaces it.
constexpr float kPeakFloor = -100.0f;

class RuntimeToolRecognizer final : public ToolRecognizer {
 public:
  bool Start(const std::filesystem::path& folder, const std::string& word) override {
    return recognizer_.Start(folder, word);
  }
  bool Ready() override { return recognizer_.state() == VoiceState::Ready; }
  bool Drain() override { return recognizer_.Drain(); }
  void Reset() override { recognizer_.Reset(); }
  bool Feed(std::span<const std::int16_t> samples) override { return recognizer_.Feed(samples); }
  bool Flush() override { return recognizer_.Flush(); }
  std::vector<VoiceResult> TakeUtterances() override { return recognizer_.TakeResults(); }

 private:
  VoiceRecognizer recognizer_;
};

// A wave file as 16 kHz mono 16-bit samples; empty when the conversion fails
// or gives nothing. False (with SDL's reason) when the file does not load.
bool LoadVoiceFile(const std::filesystem::path& path, std::vector<std::int16_t>& samples, std::string& error) {
  // The caller reuses one vector for all files, so it is emptied before anything can fail; a
  // failed load or conversion then leaves no samples of the previous file.
  samples.clear();
  sdl::AudioSpec sound;
  std::vector<std::uint8_t> bytes;
  if (!sdl::LoadWav(path.string(), sound, bytes)) {
    error = sdl::GetError();
    return false;
  }
  std::vector<std::uint8_t> converted;
  if (!sdl::ConvertAudioSamples(sound, bytes, sdl::AudioSpec{sdl::kAudioS16, 1, kRate}, converted)) return true;
  samples.resize(converted.size() / 2);
  if (!samples.empty()) std::memcpy(samples.data(), converted.data(), samples.size() * 2);
  return true;
}

// The listen loop walks this table with one index and stops at the first entry that is not due, so
// the times must not decrease. The count is part of the type: with fewer entries the rest would be
// filled with time 0 and a null text.
constexpr std::array<VoicePrompt, 21> kPrompts = {{
    {0, "Stay quiet for 10 seconds while the recognizer starts."},
    {10, "Say JACK now, at your normal volume (1 of 10)."},
    {18, "Say JACK (2 of 10)."},
    {26, "Say JACK quietly (3 of 10)."},
    {34, "Say JACK loudly (4 of 10)."},
    {42, "Say JACK, a bit further from the microphone (5 of 10)."},
    {50, "Say JACK quickly (6 of 10)."},
    {58, "Say JACK slowly (7 of 10)."},
    {66, "Say HEY JACK (8 of 10)."},
    {74, "Say JACK (9 of 10)."},
    {82, "Say JACK the way you would in the game (10 of 10)."},
    {90, "Say JACK once more, then wait."},
    {97, "Say JARITH (it should NOT count)."},
    {104, "Now other words, NOT the name. Say: BACK."},
    {110, "Say: CHECK."},
    {116, "Say: HELLO."},
    {122, "Say: JACKET."},
    {128, "Say: WHAT WAS THAT."},
    {134, "Say: NERITH."},
    {140, "Talk normally about anything for 15 seconds, without saying the name."},
    {155, "Stay quiet until the end."},
}};

}  // namespace

std::unique_ptr<ToolRecognizer> MakeRuntimeRecognizer() { return std::make_unique<RuntimeToolRecognizer>(); }

VoiceToolServices ProgramVoiceToolServices() {
  VoiceToolServices services;
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  services.voiceFolder = ResolveLocalDir("voice", ec ? std::filesystem::path("data/voice") : here / "data" / "voice");
  services.print = [](std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); };
  services.flush = [] { std::fflush(stdout); };
  services.milliseconds = [] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
  };
  services.sleep = [](int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); };
  return services;
}

std::vector<std::filesystem::path> VoiceTestFiles(const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  std::vector<fs::path> files;
  // A link or mount point is no folder here: it is taken as one file.
  const fs::file_status link = fs::symlink_status(path);
  if (fs::is_directory(link)) {
    for (const fs::directory_entry& entry : fs::directory_iterator(path)) {
      if (entry.path().extension() == ".wav" && !entry.is_directory()) files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the reports of two runs comparable.
    std::sort(files.begin(), files.end());
    return files;
  }
  if (path.extension() == ".txt") {
    std::ifstream list(path, std::ios::binary);
    std::string line;
    while (std::getline(list, line)) {
      while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.pop_back();
      // A relative line is kept as written, so it counts from the working folder, not from the
      // list's folder.
      if (!line.empty()) files.emplace_back(line);
    }
    return files;
  }
  files.push_back(path);
  return files;
}

std::string VoiceTestUtterance(const VoiceResult& u) {
  return fmt::format("[{}|{:.3f}|{:.2f}s|{:.0f}ms]", u.text, u.p, u.duration, u.decodeMs);
}

float VoiceBlockLevelDb(std::span<const std::int16_t> block) {
  double sum = 0.0;
  for (const std::int16_t s : block) sum += static_cast<double>(s) * static_cast<double>(s);
  const double mean = block.empty() ? 0.0 : sum / static_cast<double>(block.size());
  // Full scale squared is 2^30, hence the factor. A block of constant 16384 has the mean square
  // 2^28, a quarter of that, and gives about -6.0. Raising the mean to at least 1 keeps the
  // logarithm finite for silence and for an empty block.
  return static_cast<float>(10.0 * std::log10(std::max(1.0, mean) * std::ldexp(1.0, -30)));
}

std::span<const VoicePrompt> VoiceListenPrompts() { return kPrompts; }

int RunVoiceTest(const std::filesystem::path& path, const VoiceToolServices& services) {
  if (!sdl::Init(sdl::kInitAudio)) {
    LogError("voice test: SDL_Init(audio): {}", sdl::GetError());
    return 1;
  }
  // Runs at every return from here on. The recogniser is declared later and so is destroyed before
  // the audio subsystem is shut down.
  struct AudioEnd {
    ~AudioEnd() { sdl::QuitSubSystem(sdl::kInitAudio); }
  } audioEnd;

  std::vector<std::filesystem::path> files;
  try {
    files = VoiceTestFiles(path);
  } catch (const std::filesystem::filesystem_error& e) {
    LogError("voice test: cannot read {}: {}", path.string(), e.what());
    return 1;
  }

  const std::unique_ptr<ToolRecognizer> recognizer = services.makeRecognizer();
  if (recognizer == nullptr || !recognizer->Start(services.voiceFolder, kVoiceToolWord)) {
    LogError("voice test: the recogniser did not start (voice folder {})", services.voiceFolder.string());
    return 1;
  }
  // A true from Start does not mean that the models are loaded, so readiness is asked separately,
  // after Drain.
  recognizer->Drain();
  if (!recognizer->Ready()) {
    LogError("voice test: the recogniser is not ready (voice folder {})", services.voiceFolder.string());
    return 1;
  }

  std::size_t withWord = 0;
  std::size_t processed = 0;
  std::vector<std::int16_t> samples;
  for (const std::filesystem::path& file : files) {
    std::string error;
    if (!LoadVoiceFile(file, samples, error)) {
      LogError("voice test: cannot load {}: {}", file.string(), error);
      continue;
    }
    // Also skips files whose conversion failed. They are not counted as processed, which makes the
    // exit code 1.
    if (samples.empty()) continue;
    // Results left from the previous file are thrown away, or they would be reported under this
    // one.
    recognizer->Reset();
    (void)recognizer->TakeUtterances();
    // Counts calls that returned true, not words: a file of 40000 samples is fed as 16000, 16000
    // and 8000, so it can reach at most 7, two per block and one from Flush.
    int detections = 0;
    for (std::size_t at = 0; at < samples.size(); at += kFeedBlock) {
      const std::size_t count = std::min(kFeedBlock, samples.size() - at);
      if (recognizer->Feed(std::span<const std::int16_t>(samples).subspan(at, count))) ++detections;
      if (recognizer->Drain()) ++detections;
    }
    if (recognizer->Flush()) ++detections;
    const std::vector<VoiceResult> utterances = recognizer->TakeUtterances();
    std::string text;
    for (const VoiceResult& u : utterances) text += (text.empty() ? "" : " ") + VoiceTestUtterance(u);
    LogInfo("voice test: file {} | {} detections | {} utterances | {:.2f} s | {}", file.filename().string(), detections,
            utterances.size(), static_cast<double>(samples.size()) / kRate, text);
    if (detections > 0) ++withWord;
    ++processed;
  }
  LogInfo("voice test: {} of {} files with the word", withWord, files.size());
  // Hearing the word does not matter here: five files run without one detection give 0, while four
  // processed out of five give 1.
  return !files.empty() && processed == files.size() ? 0 : 1;
}

// Does not check Ready as the file run does; the prompts begin with ten quiet seconds in which the
// recogniser can start.
int RunVoiceListen(float seconds, const std::string& device, const VoiceToolServices& services) {
  if (!sdl::Init(sdl::kInitAudio)) {
    LogError("SDL_Init(audio): {} (audio drivers built in: {})", sdl::GetError(), AudioDriverList());
    return 1;
  }
  struct AudioEnd {
    ~AudioEnd() { sdl::QuitSubSystem(sdl::kInitAudio); }
  } audioEnd;

  const std::unique_ptr<ToolRecognizer> recognizer = services.makeRecognizer();
  if (recognizer == nullptr || !recognizer->Start(services.voiceFolder, kVoiceToolWord)) {
    LogError("voice listen: the recogniser did not start (voice folder {})", services.voiceFolder.string());
    return 1;
  }
  Microphone microphone;
  if (!microphone.Open(kRate, device)) {
    services.print("No microphone could be opened (see hv.log).\n");
    services.flush();
    return 1;
  }

  services.print(fmt::format("Listening for {:.0f} s. Follow the lines below.\n\n", seconds));
  const std::uint64_t start = services.milliseconds();
  float peak = kPeakFloor;
  std::size_t prompt = 0;
  unsigned utteranceCount = 0;
  std::vector<std::int16_t> samples;
  for (;;) {
    const float elapsed = static_cast<float>(services.milliseconds() - start) / 1000.0f;
    // Tested before the prompts, so a prompt due at or after the end is not shown: with 60 seconds
    // the last one is that of second 58. Zero seconds ends at once, still with code 0.
    if (elapsed >= seconds) break;
    // A loop rather than a single test, so that a slow pass shows every prompt that came due
    // meanwhile.
    while (prompt < kPrompts.size() && elapsed >= kPrompts[prompt].seconds) {
      services.print(fmt::format("[{:5.1f} s] >>> {}\n", elapsed, kPrompts[prompt].text));
      LogInfo("voice listen: prompt at {:.1f} s: {}", elapsed, kPrompts[prompt].text);
      ++prompt;
    }
    microphone.Read(samples);
    // Only whole 10 ms blocks are measured: of 500 samples the first 480 count and the last 20 do
    // not, though Feed gets them all.
    for (std::size_t at = 0; at + kLevelBlock <= samples.size(); at += kLevelBlock) {
      peak = std::max(peak, VoiceBlockLevelDb(std::span<const std::int16_t>(samples).subspan(at, kLevelBlock)));
    }
    recognizer->Feed(samples);
    for (const VoiceResult& u : recognizer->TakeUtterances()) {
      services.print(fmt::format("[{:5.1f} s]     heard \"{}\" ({:.2f} s, peak {:.0f} dBFS){}\n", elapsed, u.text,
                                 u.duration, peak, u.heard ? "  <- the word" : ""));
      LogInfo("voice listen: at {:.1f} s heard '{}', p(jack) {:.3f}, {:.2f} s, peak {:.0f} dBFS, decoded in {:.0f} ms{}",
              elapsed, u.text, u.p, u.duration, peak, u.decodeMs, u.heard ? ": the word" : "");
      // Starts the next measurement, so a loud utterance does not raise the peak shown for later
      // ones.
      peak = kPeakFloor;
      ++utteranceCount;
    }
    services.flush();
    services.sleep(20);
  }
  microphone.Close();
  recognizer->Flush();
  services.print(fmt::format(
      "\nDone: {} utterances. hv.log and the segments are in this folder; send them back.\n", utteranceCount));
  services.flush();
  return 0;
}

}  // namespace hv
