// The conversion step of a screenshot (no files) for a 1920 x 1080 capture
// beside a memcpy of the picture's bytes:
//   BM_Convert44: B8G8R8A8 bytes to RGBA; meant to stay within 2x of
//   BM_Reference_Memcpy44: the 4-byte-per-pixel capture copied once.
//   BM_Convert97: scRGB half floats to RGBA bytes and HDR nits; within 8x of
//   BM_Reference_Memcpy97: the 8-byte-per-pixel capture copied once.
// And SaveScreenshot of a 1280 x 720 headless frame on lavapipe:
//   BM_SaveScreenshotAsync: the calling thread's time of a background shot;
//     meant to stay within 0.25x of
//   BM_SaveScreenshotSync: the same shot written at once.
// Every result is checked: a conversion whose first, middle and last pixels
// are not the expected ones, or a shot that is not written, ends the
// benchmark with an error.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <glm/gtc/packing.hpp>

#include "bench/support/scratch_folder.h"
#include "support/common/test_driver.h"
#include "core/log.h"
#include "render/output/renderer.h"
#include "render/output/screenshot.h"

namespace {

constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint64_t kPixels = std::uint64_t{kWidth} * kHeight;

std::vector<std::uint8_t> Capture44() {
  std::vector<std::uint8_t> out(kPixels * 4);
  for (std::uint64_t i = 0; i < kPixels; ++i) {
    out[i * 4 + 0] = static_cast<std::uint8_t>(i);
    out[i * 4 + 1] = static_cast<std::uint8_t>(i >> 8);
    out[i * 4 + 2] = static_cast<std::uint8_t>(i >> 16);
    out[i * 4 + 3] = 255;
  }
  return out;
}

std::vector<std::uint8_t> Capture97() {
  std::vector<std::uint8_t> out(kPixels * 8);
  for (std::uint64_t i = 0; i < kPixels; ++i) {
    const float v = static_cast<float>(i % 1000) / 400.0f;  // 0 .. 2.5 (white at 200 nits)
    const std::uint16_t h = glm::packHalf1x16(v);
    for (int c = 0; c < 3; ++c) std::memcpy(&out[i * 8 + 2 * c], &h, 2);
    const std::uint16_t one = glm::packHalf1x16(1.0f);
    std::memcpy(&out[i * 8 + 6], &one, 2);
  }
  return out;
}

bool Check44(const hv::ScreenshotPicture& p, const std::vector<std::uint8_t>& in) {
  for (std::uint64_t i : {std::uint64_t{0}, kPixels / 2, kPixels - 1}) {
    if (p.rgba.size() != kPixels * 4 || p.rgba[i * 4] != in[i * 4 + 2] || p.rgba[i * 4 + 2] != in[i * 4] ||
        p.rgba[i * 4 + 3] != 255) {
      return false;
    }
  }
  return true;
}

bool Check97(const hv::ScreenshotPicture& p, const std::vector<std::uint8_t>& in) {
  for (std::uint64_t i : {std::uint64_t{0}, kPixels / 2, kPixels - 1}) {
    std::uint16_t h = 0;
    std::memcpy(&h, &in[i * 8], 2);
    const float nits = glm::unpackHalf1x16(h) * 80.0f;
    if (p.hdr.size() != kPixels * 3 || p.hdr[i * 3] != nits || p.rgba[i * 4 + 3] != 255) return false;
  }
  return p.rgba[999 * 4] == 255;  // 2.5 x 80 nits is white
}

void BM_Convert44(benchmark::State& state) {
  const std::vector<std::uint8_t> in = Capture44();
  for (auto _ : state) {
    const hv::ScreenshotPicture p = hv::ConvertScreenshot(in, 44, kWidth, kHeight, 200.0f, false);
    if (!Check44(p, in)) {
      state.SkipWithError("the converted picture is wrong");
      return;
    }
    benchmark::DoNotOptimize(p.rgba.data());
  }
}
BENCHMARK(BM_Convert44)->Unit(benchmark::kMillisecond);

void BM_Convert97(benchmark::State& state) {
  const std::vector<std::uint8_t> in = Capture97();
  for (auto _ : state) {
    const hv::ScreenshotPicture p = hv::ConvertScreenshot(in, 97, kWidth, kHeight, 200.0f, true);
    if (!Check97(p, in)) {
      state.SkipWithError("the converted picture is wrong");
      return;
    }
    benchmark::DoNotOptimize(p.rgba.data());
  }
}
BENCHMARK(BM_Convert97)->Unit(benchmark::kMillisecond);

void Copy(benchmark::State& state, const std::vector<std::uint8_t>& in) {
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(in.size());
    std::memcpy(copy.data(), in.data(), in.size());
    if (copy[in.size() / 2] != in[in.size() / 2]) {
      state.SkipWithError("the copy is wrong");
      return;
    }
    benchmark::DoNotOptimize(copy.data());
  }
}

void BM_Reference_Memcpy44(benchmark::State& state) { Copy(state, Capture44()); }
BENCHMARK(BM_Reference_Memcpy44)->Unit(benchmark::kMillisecond);

void BM_Reference_Memcpy97(benchmark::State& state) { Copy(state, Capture97()); }
BENCHMARK(BM_Reference_Memcpy97)->Unit(benchmark::kMillisecond);

// A headless 1280 x 720 renderer on lavapipe with one frame in its capture image.
hv::Renderer* FrameRenderer() {
  static hv::Renderer* renderer = nullptr;
  static bool tried = false;
  if (tried) return renderer;
  tried = true;
  const char* icd = hv::test::TestVulkanIcd();
  if (std::getenv("VK_ICD_FILENAMES") == nullptr && std::filesystem::exists(icd)) ::setenv("VK_ICD_FILENAMES", icd, 1);
  hv::OpenLog("/dev/null");
  auto* made = new hv::Renderer;
  made->environment = [](const char*) -> const char* { return nullptr; };
  hv::RendererOptions options;
  options.headless = true;
  options.targetSize = {1280, 720};
  if (!made->Init(nullptr, options) || !made->BeginFrame(false)) return nullptr;
  made->EndFrame(false);
  renderer = made;
  return renderer;
}

std::filesystem::path ShotPath(const char* name) {
  static const hv::bench::ScratchFolder folder("hv-bench-screenshot");
  return folder / name;
}

void BM_SaveScreenshotSync(benchmark::State& state) {
  hv::Renderer* renderer = FrameRenderer();
  if (renderer == nullptr) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  for (auto _ : state) {
    if (!renderer->SaveScreenshot(ShotPath("hv-bench-sync.png"), glm::vec4(0, 0, 1, 1), false, false)) {
      state.SkipWithError("the shot was not written");
      return;
    }
  }
  std::filesystem::remove(ShotPath("hv-bench-sync.png"));
}
BENCHMARK(BM_SaveScreenshotSync)->Unit(benchmark::kMillisecond);

void BM_SaveScreenshotAsync(benchmark::State& state) {
  hv::Renderer* renderer = FrameRenderer();
  if (renderer == nullptr) {
    state.SkipWithError("the renderer did not start");
    return;
  }
  for (auto _ : state) {
    if (!renderer->SaveScreenshot(ShotPath("hv-bench-async.png"), glm::vec4(0, 0, 1, 1), true, false)) {
      state.SkipWithError("the shot was not queued");
      return;
    }
    state.PauseTiming();
    const bool written = renderer->WaitForScreenshots();
    state.ResumeTiming();
    if (!written) {
      state.SkipWithError("the background shot was not written");
      return;
    }
  }
  std::filesystem::remove(ShotPath("hv-bench-async.png"));
}
BENCHMARK(BM_SaveScreenshotAsync)->Unit(benchmark::kMillisecond);

}  // namespace
