// Sound files of the survival folder and the media made from float samples.
#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>

#include "core/log.h"
#include "game/survival/sounds/sound_wave.h"
#include "game/survival/sounds/survival_sounds.h"
#include "mods/modset/override_file.h"

namespace hv::game::survival_sounds {
namespace {

using Samples = std::shared_ptr<const std::vector<float>>;

// Plays a shared sample vector from its start.
class PcmReader final : public hv::audio::MediaReader {
 public:
  // Members initialise in declaration order, so frames_ is computed from samples_ after the
  // parameter has been moved into it. The division drops an incomplete last frame, and Make has
  // already refused 0 channels.
  PcmReader(Samples samples, std::uint32_t channels)
      : samples_(std::move(samples)), channels_(channels), frames_(samples_->size() / channels_) {}

  std::uint32_t Read(float* out, std::uint32_t frames) override {
    // position_ never passes frames_, so the subtraction cannot wrap. With 100 frames left, a
    // request for 512 gives 100 and the next one gives 0.
    const std::uint64_t n = std::min<std::uint64_t>(frames, frames_ - position_);
    // Positions count frames, so the offset and size are multiplied by the channel count to reach
    // interleaved floats. At the end, or with no samples, the copy is skipped, as an empty
    // vector's data may be null.
    if (n > 0) std::memcpy(out, samples_->data() + position_ * channels_, n * channels_ * sizeof(float));
    position_ += n;
    return static_cast<std::uint32_t>(n);
  }

  bool Seek(std::uint64_t frame) override {
    // Holding the position at the end keeps Read's subtraction valid; a seek beyond it succeeds
    // and the next read gives 0 frames.
    position_ = std::min(frame, frames_);
    return true;
  }

  std::uint64_t Position() const override { return position_; }

 private:
  Samples samples_;
  std::uint32_t channels_;
  std::uint64_t frames_;
  std::uint64_t position_ = 0;
};

// The extension is appended as text, so a dot within a name survives: "a.b" becomes "a.b.wav".
std::filesystem::path SoundPath(std::string_view name) { return SoundFolder() / (std::string(name) + ".wav"); }

}  // namespace

std::filesystem::path SoundFolder() {
  std::error_code ec;
  // If the working folder cannot be read, current_path gives an empty path instead of throwing,
  // and the result is the relative survival/sounds.
  return std::filesystem::current_path(ec) / "survival" / "sounds";
}

MediaPtr Make(std::vector<float> samples, std::uint32_t channels) {
  if (channels == 0) return nullptr;
  // Counted before the move below empties the vector.
  const std::uint64_t frames = samples.size() / channels;
  Samples shared = std::make_shared<const std::vector<float>>(std::move(samples));
  // The lambda holds its own reference to the samples and each reader takes another, so a reader's
  // data outlives the media if need be.
  return hv::audio::MakeGeneratedMedia(
      channels, 48000, frames, [shared, channels] { return std::make_unique<PcmReader>(shared, channels); }, 0);
}

MediaPtr LoadSound(std::string_view name) {
  const std::optional<std::vector<std::uint8_t>> bytes = hv::mods::ReadOverrideFile(SoundPath(name));
  if (!bytes) return nullptr;
  std::optional<WaveSamples> wave = ReadSoundWave(*bytes, name);
  if (!wave) return nullptr;
  // ReadSoundWave gives only 1 or 2 channels, so the division is defined; the length is taken
  // before the samples are moved out.
  const double seconds = static_cast<double>(wave->samples.size() / wave->channels) / 48000.0;
  LogInfo("survival: sound {} recorded ({:.2f} s, {} channel{})", name, seconds, wave->channels,
          wave->channels == 2 ? "s" : "");
  return Make(std::move(wave->samples), wave->channels);
}

std::vector<MediaPtr> LoadVariants(std::string_view name) {
  std::vector<MediaPtr> out;
  for (std::uint64_t k = 1;; ++k) {
    const std::string variant = std::string(name) + "_" + std::to_string(k);
    std::error_code ec;
    // Existence, not a successful load, ends the search: with _1 and _3 but no _2, only _1 is
    // tried. A failed query also counts as absent.
    if (!std::filesystem::exists(SoundPath(variant), ec)) break;
    if (MediaPtr media = LoadSound(variant)) out.push_back(std::move(media));
  }
  if (out.empty()) {
    if (MediaPtr media = LoadSound(name)) out.push_back(std::move(media));
  }
  return out;
}

std::map<std::string, MediaPtr> LoadFolder(std::string_view folder) {
  std::map<std::string, MediaPtr> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(SoundFolder() / std::string(folder), ec);
  // A failed open or increment sets ec and ends the loop, keeping the sounds loaded so far.
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    const std::filesystem::directory_entry& entry = *it;
    // An entry whose status cannot be read is passed over like an
    // unreadable file, rather than ending the night's loading.
    std::error_code statusError;
    if (!entry.is_regular_file(statusError) || entry.path().extension() != ".wav") continue;
    // Only the last extension is removed, so SoundPath's appended ".wav" leads back to this same
    // file.
    const std::string stem = entry.path().stem().string();
    if (MediaPtr media = LoadSound(std::string(folder) + "/" + stem)) out.emplace(stem, std::move(media));
  }
  return out;
}

}  // namespace hv::game::survival_sounds
