// What the texture manager's two source files share: a decode-ahead job,
// the byte size of a level and the time measure of the figures.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "core/worker_pool.h"
#include "gpu/types.h"
#include "render/textures/texture_manager.h"

namespace hv::textures_detail {

inline double MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Bytes of one layer of a level of `info`'s format.
inline std::uint64_t LayerBytes(std::uint64_t info, std::uint32_t width, std::uint32_t height) {
  const std::uint64_t unit = gpu::FormatBytes(info);
  if (gpu::FormatIsBlock(info)) return ((std::uint64_t{width} + 3) / 4) * ((std::uint64_t{height} + 3) / 4) * unit;
  return std::uint64_t{width} * height * unit;
}

}  // namespace hv::textures_detail

namespace hv {

struct TextureManager::DecodeJob {
  std::shared_ptr<FtexTexture> texture;
  bool ok = false;
  // Declared last: destroyed first, so a running decode finishes before the
  // fields it writes go away.
  std::unique_ptr<ParallelTask> task;

  bool Finished() const { return task == nullptr || task->Finished(); }
  // Waits for the decode, running it here when no worker has begun it.
  void Wait() {
    if (task != nullptr) task->Wait();
  }
};

}  // namespace hv
