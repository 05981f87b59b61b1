// Re-encoding the mouse prompt's paint into the 1024 x 1024 BC3 label beside
// a reference measured in the same run:
//  - BM_ReencodeRegions: ReencodeRegions of the painted level 0 into a fresh
//    copy of the label (change detection, box-filtered change on every level,
//    alpha halves of the changed blocks encoded);
//  - BM_EncodeChangedAlphaHalves: only EncodeBc3AlphaBlock of the same
//    changed blocks from texels computed beforehand, into the same copy.
// Read BM_ReencodeRegions against BM_EncodeChangedAlphaHalves. The label is
// copied back into the same buffers outside the timed part in both, so
// neither times an allocation or a free.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "formats/texture/bc.h"
#include "support/formats/label_texture.h"
#include "ui/prompts/prompt_paint.h"

namespace {

struct Fixture {
  hv::FtexTexture label = hv::test::LabelTexture(hv::kFtexBc3);
  std::vector<std::uint8_t> before, after;
  hv::FtexTexture painted;  // the label after one ReencodeRegions
  struct Block {
    std::uint32_t level;
    std::size_t offset;
    std::array<hv::Rgba8, 16> texels;
  };
  std::vector<Block> changed;  // the blocks whose alpha half ReencodeRegions rewrote

  Fixture() {
    label.DecodeMipRgba8(0, before);
    hv::game::CompositePrompt("mouse3", before, after, label.width, label.height);
    painted = label;
    const hv::game::PromptRegion regions[] = {hv::game::kPromptLabelRegion};
    hv::game::ReencodeRegions(painted, before, after, regions);
    // The new texels of each rewritten block, as the painted texture decodes
    // them (alpha) over the console colours: the encoder's input.
    for (std::uint32_t i = 0; i < label.mipCount; ++i) {
      std::vector<std::uint8_t> px;
      painted.DecodeMipRgba8(i, px);
      const std::uint32_t lw = std::max(1u, label.width >> i), lh = std::max(1u, label.height >> i);
      const std::uint32_t bw = (lw + 3) / 4;
      for (std::size_t b = 0; b < label.mips[i].size() / 16; ++b) {
        if (std::memcmp(&label.mips[i][b * 16], &painted.mips[i][b * 16], 8) == 0) continue;
        Block block{i, b * 16, {}};
        const std::uint32_t bx = static_cast<std::uint32_t>(b % bw), by = static_cast<std::uint32_t>(b / bw);
        for (int k = 0; k < 16; ++k) {
          const std::uint32_t x = std::min(lw - 1, 4 * bx + static_cast<std::uint32_t>(k % 4));
          const std::uint32_t y = std::min(lh - 1, 4 * by + static_cast<std::uint32_t>(k / 4));
          const std::uint8_t* p = &px[(std::size_t{y} * lw + x) * 4];
          block.texels[static_cast<std::size_t>(k)] = {p[0], p[1], p[2], p[3]};
        }
        changed.push_back(block);
      }
    }
  }
};

const Fixture& Get() {
  static const Fixture fixture;
  return fixture;
}

void BM_ReencodeRegions(benchmark::State& state) {
  const Fixture& f = Get();
  const hv::game::PromptRegion regions[] = {hv::game::kPromptLabelRegion};
  hv::FtexTexture copy = f.label;
  for (auto _ : state) {
    state.PauseTiming();
    copy.mips = f.label.mips;  // into the same storage: nothing allocated or freed while timed
    state.ResumeTiming();
    if (!hv::game::ReencodeRegions(copy, f.before, f.after, regions)) {
      state.SkipWithError("ReencodeRegions failed");
      return;
    }
    benchmark::DoNotOptimize(copy.mips[0].data());
    state.PauseTiming();
    const bool same = copy.mips == f.painted.mips;
    state.ResumeTiming();
    if (!same) {
      state.SkipWithError("the re-encoded label differs from the first run's");
      return;
    }
  }
  state.counters["blocks"] = static_cast<double>(f.changed.size());
}
BENCHMARK(BM_ReencodeRegions)->Unit(benchmark::kMillisecond);

void BM_EncodeChangedAlphaHalves(benchmark::State& state) {
  const Fixture& f = Get();
  if (f.changed.empty()) {
    state.SkipWithError("the paint changed no block");
    return;
  }
  hv::FtexTexture copy = f.label;
  for (auto _ : state) {
    state.PauseTiming();
    copy.mips = f.label.mips;  // into the same storage: nothing allocated or freed while timed
    state.ResumeTiming();
    for (const auto& block : f.changed) {
      hv::EncodeBc3AlphaBlock(block.texels, std::span<std::uint8_t, 8>(copy.mips[block.level].data() + block.offset, 8));
    }
    benchmark::DoNotOptimize(copy.mips[0].data());
    state.PauseTiming();
    const bool ok = copy.mips[0].size() == f.label.mips[0].size() &&
                    std::memcmp(&copy.mips[f.changed[0].level][f.changed[0].offset],
                                &f.painted.mips[f.changed[0].level][f.changed[0].offset], 8) == 0;
    state.ResumeTiming();
    if (!ok) {
      state.SkipWithError("the reference encoded a different first block");
      return;
    }
  }
  state.counters["blocks"] = static_cast<double>(f.changed.size());
}
BENCHMARK(BM_EncodeChangedAlphaHalves)->Unit(benchmark::kMillisecond);

}  // namespace
