// Preview pictures: the decoder worker, the hand-over to textures and the
// failure records.
#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "core/log.h"
#include "formats/image/image_decode.h"
#include "game/ui_assets/ui_assets.h"
#include "platform/threads.h"
#include "vfs/data_pack.h"

namespace hv::ui {

// The environment is read once, on the first call, so a later change of the variable has no
// effect. The decoder worker also gets here through PreviewFailing; initialisation of a local
// static is thread-safe.
bool PreviewFailureTest() {
  static const bool on = [] {
    const char* value = std::getenv("HV_TEST_PREVIEW_FAIL");
    return value != nullptr && std::string_view(value) == "alloc";
  }();
  return on;
}

}  // namespace hv::ui

namespace hv::game {
namespace {

// Marks a path inside the data pack: "pack:a/b.png" is looked up there as "a/b.png", and a path
// without the prefix is a file on disk.
constexpr std::string_view kPackPrefix = "pack:";
constexpr std::uint64_t kMaxEncodedBytes = 2147483648u;  // 2 GiB, the decoder's limit

bool IsPackPath(std::string_view path) { return path.size() >= kPackPrefix.size() && path.starts_with(kPackPrefix); }

const DataPack& PackOf(const DataPack* pack) { return pack != nullptr ? *pack : DataPack::Get(); }

// Going through char8_t makes the path read as UTF-8 on every platform; a plain char string would
// be taken in the native narrow encoding, which on Windows need not be UTF-8.
std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The whole file, or no value with the reason in `error`.
std::optional<std::vector<std::uint8_t>> ReadPreviewFile(std::string_view path, std::string& error) {
  const std::filesystem::path file = PathOf(path);
  std::error_code ec;
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) {
    error = "not readable: " + ec.message();
    return std::nullopt;
  }
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size >= kMaxEncodedBytes) {
    error = "2 GiB or more";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // The read fails if the file has become shorter since its size was taken. An empty file passes
  // and is left for the decoder to judge.
  if (!in || !in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    error = "not readable";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

// Runs on the worker and on the thread that calls Preview. An empty result means failure, with the
// reason in `error`; width and height are set only on success. std::bad_alloc is let through,
// since both callers catch it and treat it as a failure to retry soon.
std::vector<std::uint8_t> UiAssets::DecodePreview(const DataPack* pack, std::string_view path, std::int32_t& width,
                                                  std::int32_t& height, std::string& error) {
  std::optional<std::vector<std::uint8_t>> bytes;
  if (IsPackPath(path)) {
    bytes = PackOf(pack).Read(path.substr(kPackPrefix.size()));
    if (!bytes.has_value() || bytes->empty() || bytes->size() >= kMaxEncodedBytes) {
      error = "not readable from the data pack";
      return {};
    }
  } else {
    bytes = ReadPreviewFile(path, error);
    if (!bytes.has_value()) return {};
  }
  const EncodedImage image{bytes->data(), bytes->size()};
  MipLevels levels;
  std::uint32_t w = 0, h = 0;
  // Level 0 alone: the texture's chain is built when it is added.
  if (!image.Decode(false, kMaxImageDimension, levels, w, h, error, false)) {
    if (error.empty()) error = "unknown";
    return {};
  }
  width = static_cast<std::int32_t>(w);
  height = static_cast<std::int32_t>(h);
  return std::move(levels.front());
}

bool UiAssets::PreviewFileExists(const DataPack* pack, std::string_view path) {
  if (IsPackPath(path)) return PackOf(pack).Contains(path.substr(kPackPrefix.size()));
  std::error_code ec;
  (void)std::filesystem::status(PathOf(path), ec);
  return !ec;
}

bool UiAssets::PreviewFailing() const {
  // A negative switch defers to the environment variable, 0 forces normal work and any other value
  // forces failure. The worker reads it as well, without holding previewMutex_.
  const int value = previewFailSwitch_.load();
  return value < 0 ? ui::PreviewFailureTest() : value != 0;
}

// previewRetryAfter_, previewReported_, previewInFlight_ and textureCache_ are used without
// previewMutex_. That holds only as long as the worker does not touch them.
bool UiAssets::PreviewDelayed(std::string_view path) const {
  const auto it = previewRetryAfter_.find(std::string(path));
  return it != previewRetryAfter_.end() && it->second > Now();
}

void UiAssets::NotePreviewFailure(std::string_view path, std::string_view error, bool retrySoon) noexcept {
  try {
    const std::int64_t delay = retrySoon ? kPreviewRetryNanoseconds : kPreviewFailedRetryNanoseconds;
    previewRetryAfter_[std::string(path)] = Now() + delay;
    // Path and reason together form the key: a picture failing twice with "not readable" is logged
    // once, then once more if the reason turns to "unknown". The retry time above is renewed on
    // every failure, logged or not.
    std::string key(path);
    key += '\n';
    key += error;
    if (previewReported_.insert(std::move(key)).second) {
      LogWarn("ui: preview {} not shown ({}); {}", path, error,
              retrySoon ? "tried again in a second" : "tried again in 5 seconds");
    }
  } catch (...) {
    // A failure that cannot be recorded is simply tried again.
  }
}

bool UiAssets::UploadPreview(const std::string& path, PreviewResult& result, int& index) {
  try {
    index = AddRgbaImage(path, result.width, result.height, false, std::move(result.pixels));
    if (index != 0) return true;
    // No texture made (no video memory, or the texture table full): not
    // cached, so the picture is tried again after the delay.
    textureCache_.erase(path);
    return false;
  } catch (const std::bad_alloc&) {
    textureCache_.erase(path);
    return false;
  }
}

// Takes one path at a time and ends when the queue is empty. The mutex is held only to take a path
// and to hand over a result, so queueing and collecting do not wait for a decode.
void UiAssets::PreviewWorker() {
  for (;;) {
    std::string path;
    {
      const std::lock_guard lock(previewMutex_);
      if (previewQueue_.empty()) {
        // Cleared under the same lock that saw the empty queue. QueuePreviews thus either adds its
        // paths before this check or finds the flag down and starts a new worker; no path is left
        // waiting without one.
        previewDecoderRunning_ = false;
        return;
      }
      path = std::move(previewQueue_.front());
      previewQueue_.erase(previewQueue_.begin());
    }
    try {
      PreviewResult result;
      result.path = path;
      if (previewWorkerHook_) previewWorkerHook_(path);
      if (PreviewFailing()) {
        result.error = "out of memory";
        result.retry_soon = true;
      } else {
        try {
          result.pixels = DecodePreview(previewPack_, path, result.width, result.height, result.error);
        } catch (const std::bad_alloc&) {
          result.pixels.clear();
          result.error = "out of memory";
          result.retry_soon = true;
        }
        // CollectPreviews recognises a failure by empty pixels and reports the error text, so that
        // text should not be empty.
        if (result.pixels.empty() && result.error.empty()) result.error = "unknown";
      }
      const std::lock_guard lock(previewMutex_);
      previewResults_.push_back(std::move(result));
    } catch (...) {
      // Reached, for example, when storing the result runs out of memory. The lock taken in the
      // try block is already released by unwinding, so locking again does not deadlock.
      const std::lock_guard lock(previewMutex_);
      ++previewLost_;
    }
  }
}

void UiAssets::CollectPreviews() {
  std::vector<PreviewResult> results;
  bool idle = false;
  std::uint64_t lost = 0;
  {
    const std::lock_guard lock(previewMutex_);
    // The swap keeps the lock short: textures are made from the local list while the worker goes
    // on.
    results.swap(previewResults_);
    idle = previewQueue_.empty() && !previewDecoderRunning_;
    // The count stays until a collection finds the worker idle, so the
    // report names every picture dropped since the last one.
    if (idle) {
      lost = previewLost_;
      previewLost_ = 0;
    }
  }
  for (PreviewResult& result : results) {
    std::erase(previewInFlight_, result.path);
    if (result.pixels.empty()) {
      NotePreviewFailure(result.path, result.error, result.retry_soon);
      continue;
    }
    int index = 0;
    if (!PreviewFailing() && UploadPreview(result.path, result, index)) {
      previewRetryAfter_.erase(result.path);
    } else {
      textureCache_.erase(result.path);
      NotePreviewFailure(result.path, "out of memory for its texture", true);
    }
  }
  // Results and the idle state were read under one lock, so paths still in flight now will get no
  // result. With three queued and two handed over, one remains; clearing it lets Preview decode it
  // directly, where it would otherwise return 0 for good.
  if (idle && !previewInFlight_.empty()) {
    LogWarn("ui: {} previews not handed over by the decoder ({} lost); they are decoded when they show",
            previewInFlight_.size(), lost);
    previewInFlight_.clear();
  }
}

void UiAssets::QueuePreviews(const std::vector<std::string>& paths) {
  // Collecting first brings the cache, the in-flight list and the retry times up to date before
  // the paths are tested against them.
  CollectPreviews();
  std::vector<std::string> batch;
  for (const std::string& path : paths) {
    if (path.empty() || textureCache_.contains(path) ||
        std::find(previewInFlight_.begin(), previewInFlight_.end(), path) != previewInFlight_.end() ||
        PreviewDelayed(path) || !PreviewFileExists(previewPack_, path)) {
      continue;
    }
    batch.push_back(path);
    // Marked at once, so a path that appears twice in `paths` is queued only once.
    previewInFlight_.push_back(path);
  }
  if (batch.empty()) return;

  const std::lock_guard lock(previewMutex_);
  previewQueue_.insert(previewQueue_.end(), std::make_move_iterator(batch.begin()),
                       std::make_move_iterator(batch.end()));
  if (previewDecoderRunning_) return;
  // The previous worker has cleared the running flag, its last step.
  if (previewDecoder_.joinable()) previewDecoder_.join();
  previewDecoderRunning_ = true;
  try {
    std::function<void()> loop = [this] { PreviewWorker(); };
    previewDecoder_ = previewThreadStart_ ? previewThreadStart_(std::move(loop)) : StartThread(std::move(loop));
  } catch (const std::exception& e) {
    previewDecoderRunning_ = false;
    // With no worker to empty the queue, its paths must leave the in-flight list too, or Preview
    // would keep answering 0 for them.
    for (const std::string& path : previewQueue_) std::erase(previewInFlight_, path);
    previewQueue_.clear();
    LogWarn("ui: preview decoder thread not started ({}); previews are decoded when they show", e.what());
  }
}

// Gives the texture index, or 0 while there is nothing to show. A path that was not queued is
// decoded here, on the calling thread; one in flight is left to the worker and not decoded twice.
int UiAssets::Preview(std::string_view path) {
  CollectPreviews();
  const std::string key(path);
  if (const auto it = textureCache_.find(key); it != textureCache_.end()) return it->second;
  if (std::find(previewInFlight_.begin(), previewInFlight_.end(), key) != previewInFlight_.end()) return 0;
  if (PreviewDelayed(key) || !PreviewFileExists(previewPack_, key)) return 0;

  PreviewResult result;
  bool outOfMemory = PreviewFailing();
  if (!outOfMemory) {
    try {
      result.pixels = DecodePreview(previewPack_, key, result.width, result.height, result.error);
    } catch (const std::bad_alloc&) {
      outOfMemory = true;
    }
  }
  if (!outOfMemory && result.pixels.empty()) {
    // A picture that cannot be decoded waits for the longer delay; running out of memory, below,
    // may pass and gets the shorter one.
    NotePreviewFailure(key, result.error.empty() ? "unknown" : result.error, false);
    return 0;
  }
  int index = 0;
  if (!outOfMemory && UploadPreview(key, result, index)) {
    previewRetryAfter_.erase(key);
    return index;
  }
  textureCache_.erase(key);
  NotePreviewFailure(key, "out of memory", true);
  return 0;
}

}  // namespace hv::game
