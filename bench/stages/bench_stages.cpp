// Stage file reading beside references measured in the same run:
//  - ReadGeomFile of a file of 64 leaves with 64 quads each, its positions in
//    the file (BM_GeomInternal) and in the model's array (BM_GeomExternal):
//    read BM_GeomExternal against BM_GeomInternal (at most 1.5x);
//  - DescrambleEntry of a 1 MiB entry against a memcpy of the same bytes
//    (BM_DescrambleEntry against BM_Memcpy, at most 4x).
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "formats/geom/geom_file.h"
#include "support/formats/geom_writer.h"
#include "support/vfs/scrambler.h"
#include "vfs/scrambled_files.h"

namespace {

constexpr int kLeaves = 64;
constexpr int kQuads = 64;

struct GeomFixture {
  std::vector<std::uint8_t> bytes;
  std::vector<float> positions;
};

GeomFixture MakeGeom(bool external) {
  GeomFixture f;
  hv::test::GeomNodeSpec root;
  root.inner = true;
  for (int leaf = 0; leaf < kLeaves; ++leaf) {
    hv::test::GeomNodeSpec node;
    node.external = external;
    node.externalByteOffset = static_cast<std::uint32_t>(leaf * 4 * kQuads * 12);
    for (int q = 0; q < kQuads; ++q) {
      for (int c = 0; c < 4; ++c) {
        const glm::vec3 p{static_cast<float>(leaf), static_cast<float>(q), static_cast<float>(c)};
        if (external) {
          f.positions.insert(f.positions.end(), {p.x, p.y, p.z});
        } else {
          node.vertices.push_back(p);
        }
      }
      const auto i = static_cast<std::uint16_t>(4 * q);
      node.faces.push_back({i, static_cast<std::uint16_t>(i + 1), static_cast<std::uint16_t>(i + 2),
                            static_cast<std::uint16_t>(i + 3), hv::test::GeomMaterialAttribute(0)});
    }
    root.children.push_back(std::move(node));
  }
  hv::test::GeomFileSpec spec;
  spec.records.push_back({{root}, {5}});
  f.bytes = hv::test::WriteGeomFile(spec).bytes;
  return f;
}

void RunGeom(benchmark::State& state, bool external) {
  const GeomFixture f = MakeGeom(external);
  std::vector<hv::GeomTriangle> out;
  out.reserve(2 * kLeaves * kQuads);
  for (auto _ : state) {
    out.clear();
    hv::ReadGeomFile(f.bytes.data(), f.bytes.size(), f.positions.data(), f.positions.size() / 3, out);
    benchmark::DoNotOptimize(out.data());
  }
  if (out.size() != 2u * kLeaves * kQuads) state.SkipWithError("wrong triangle count");
}

void BM_GeomInternal(benchmark::State& state) { RunGeom(state, false); }
void BM_GeomExternal(benchmark::State& state) { RunGeom(state, true); }

std::vector<std::uint8_t> BigEntry() {
  std::string text(1 << 20, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  return hv::test::ScrambleEntry(text, "/Assets/bench/big.lua");
}

void BM_DescrambleEntry(benchmark::State& state) {
  const std::vector<std::uint8_t> entry = BigEntry();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!hv::DescrambleEntry(entry, "/Assets/bench/big.lua", out)) state.SkipWithError("not descrambled");
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(entry.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::vector<std::uint8_t> entry = BigEntry();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.assign(entry.size() - 1, 0);
    std::memcpy(out.data(), entry.data() + 1, out.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(entry.size()));
}

}  // namespace

BENCHMARK(BM_GeomInternal);
BENCHMARK(BM_GeomExternal);
BENCHMARK(BM_DescrambleEntry);
BENCHMARK(BM_Memcpy);
