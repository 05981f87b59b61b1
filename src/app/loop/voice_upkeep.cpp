/*
 * Feeds the voice loop from the program's side: the test sound, fallback key and runtime folder
 * are worked out from text and paths, and VoiceUpkeep then runs one loop step per frame. The page
 * state lives in VoiceUpkeep between frames. Each step writes the caller's inputs into it, lets
 * the loop change it and copies the results back out. Problems with the sound file or the key name
 * are logged and give an empty result, so start-up goes on without them.
 */
#include "app/loop/voice_upkeep.h"

#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "platform/sdl.h"
#include "platform/sdl_audio_stream.h"
#include "platform/sdl_keyboard.h"

namespace hv {

bool VoiceInputLive(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

std::vector<std::int16_t> LoadVoiceTestSound(const std::string& path) {
  if (path.empty()) return {};
  sdl::AudioSpec sound;
  std::vector<std::uint8_t> bytes;
  std::vector<std::uint8_t> converted;
  const sdl::AudioSpec wanted{sdl::kAudioS16, 1, 16000};
  if (!sdl::LoadWav(path, sound, bytes) || !sdl::ConvertAudioSamples(sound, bytes, wanted, converted)) {
    LogWarn("voice: cannot read HV_VOICE_INPUT {}: {}", path, sdl::GetError());
    return {};
  }
  // Two bytes make one sample, so 32000 converted bytes become 16000 samples, logged as 1.00 s.
  std::vector<std::int16_t> samples(converted.size() / 2);
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!samples.empty()) std::memcpy(samples.data(), converted.data(), samples.size() * 2);
  LogInfo("voice: HV_VOICE_INPUT {} ({:.2f} s) replaces the microphone", path,
          static_cast<double>(samples.size()) / 16000.0);
  return samples;
}

int VoiceKeyScancode(const std::string& name) {
  if (name.empty()) return 0;
  const int scancode = sdl::GetScancodeFromName(name);
  if (scancode == 0) {
    LogWarn("voice: keyboard fallback key '{}' is invalid", name);
    return 0;
  }
  LogInfo("voice: keyboard fallback key '{}' resolved to {}", name, sdl::GetScancodeName(scancode));
  return scancode;
}

std::string VoiceRuntimeFolder() {
  std::error_code ec;
  const std::filesystem::path here = std::filesystem::current_path(ec);
  if (ec) return "data/voice";
  // An error while looking at the folder also reads as "not there" and leads to data/voice.
  if (std::filesystem::is_directory(here / "voice", ec)) return (here / "voice").string();
  return (here / "data" / "voice").string();
}

int VoiceFailureReason(VoiceDetail detail) {
  switch (detail) {
    case VoiceDetail::None: return 0;
    case VoiceDetail::FilesMissing: return 1;
    case VoiceDetail::RuntimeFailed: return 2;
    case VoiceDetail::CpuUnsupported: return 3;
    case VoiceDetail::Loading: return 4;
  }
  // Reached by a value outside the enumerators, which then counts as a failed runtime.
  return 2;
}

void RuntimeRecognizer::Start(const std::string& runtimeFolder, std::string_view word) {
  // The char8_t string makes the path read the bytes as UTF-8; from a plain string Windows would
  // use its code page.
  recognizer_.Start(std::filesystem::path(std::u8string(runtimeFolder.begin(), runtimeFolder.end())),
                    std::string(word));
}

VoiceUpkeep::VoiceUpkeep(VoiceMicrophone& microphone, RecognizerMaker makeRecognizer,
                         std::function<void(std::string_view)> heard, std::vector<std::int16_t> testSound, bool live)
    : loop_(microphone, std::move(makeRecognizer), std::move(heard), VoiceRuntimeFolder(), std::move(testSound),
            live) {}

void VoiceUpkeep::Frame(const VoiceFrame& frame, bool inputOn, const std::string& device, const VoiceOutputs& out) {
  page_.inputOn = inputOn;
  page_.device = device;
  // The two flags go in before the step and come back after it, because the loop may clear what
  // the page has set. Copying them in just one direction would lose one side's change.
  if (out.testActive != nullptr) page_.testPageOpen = *out.testActive;
  if (out.monitor != nullptr) page_.monitoringRequested = *out.monitor;
  loop_.Frame(page_, frame);
  if (out.testActive != nullptr) *out.testActive = page_.testPageOpen;
  if (out.monitor != nullptr) *out.monitor = page_.monitoringRequested;
  out.noteKey = page_.status.note;
  out.stateKey = page_.status.state;
  out.levelDb = page_.levelDb;
  out.text = page_.text;
}

void VoiceUpkeep::Close() { loop_.Close(); }

}  // namespace hv
