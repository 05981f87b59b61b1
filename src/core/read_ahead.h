// Game-file read-ahead: reads the two large archives of the imported game
// once from start to end on a low-priority background thread, so that the
// operating system's file cache holds them before the game asks for their
// pieces. The bytes are thrown away; only the cache effect counts.
//
// Idle -> running (Start) -> finished (worker returned) -> idle (Stop). A
// Start while running or finished does nothing. The worker logs one line when
// it ends: "game files: <MB> MB read ahead into the file cache in <s> s",
// with " (stopped)" when a stop cut it short. The read-ahead only warms the
// cache: when its thread cannot be created, Start logs a warning and the game
// reads its files as it needs them.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace hv {

class GameFileReadAhead {
 public:
  GameFileReadAhead() = default;
  ~GameFileReadAhead() { Stop(); }
  GameFileReadAhead(const GameFileReadAhead&) = delete;
  GameFileReadAhead& operator=(const GameFileReadAhead&) = delete;

  // Starts the worker over `paths` in order, unless a worker is already
  // there. Missing or unreadable files are skipped. When the thread cannot be
  // created, logs "game files: no read-ahead: its thread cannot start
  // (<why>)" and returns false (stays idle); true otherwise.
  bool Start(std::vector<std::filesystem::path> paths);
  // Asks the worker to stop after the block it is reading and waits for it.
  void Stop();
  // Asks the worker to stop without waiting.
  void RequestStop() { stop_.store(true); }

  std::uint64_t BytesRead() const { return bytes_.load(); }
  // The worker has written its line and returned (until the next Start).
  bool Finished() const { return finished_.load(); }

  static constexpr std::size_t kBlockSize = 4u << 20;

  // Starts a thread running `body`; throws std::system_error when it cannot.
  using ThreadStart = std::function<std::thread(std::function<void()> body)>;
  // Replaces StartThread as the way Start starts the worker, so that tests
  // can make the start fail; empty restores StartThread. Call it while no
  // worker is there.
  void SetThreadStartForTesting(ThreadStart start) { threadStart_ = std::move(start); }

 private:
  void Run(std::vector<std::filesystem::path> paths);

  ThreadStart threadStart_;  // empty: StartThread
  std::thread worker_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> bytes_{0};
  std::atomic<bool> finished_{false};
};

// Whether the start-up should read ahead: yes unless HV_PREFETCH is exactly
// "0" (pass getenv's result; null means unset).
bool ReadAheadWanted(const char* hvPrefetch);

// The files to read ahead in a game folder, in order: chunk1.psarc, then
// texture.qar.
std::vector<std::filesystem::path> GameFileReadAheadList(const std::filesystem::path& gameFolder);

}  // namespace hv
