// Stage file reading beside references measured in the same run:
//  - ReadGeomFile of a file of 64 leaves with 64 quads each, its positions in
//    the file (BM_GeomInternal) and in the model's array (BM_GeomExternal):
//    read BM_GeomExternal against BM_GeomInternal (at most 1.5x);
//  - DescrambleEntry of a 1 MiB entry against a memcpy of the same bytes
//    (BM_DescrambleEntry against BM_Memcpy, at most 4x);
//  - a stage load with and without the prefetch (below).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/log.h"
#include "formats/geom/geom_file.h"
#include "game/stages/stage_manager.h"
#include "support/formats/geom_writer.h"
#include "support/formats/zelk2_writer.h"
#include "support/vfs/archive_writers.h"
#include "support/vfs/fake_overrides.h"
#include "support/vfs/scrambler.h"
#include "vfs/scrambled_files.h"
#include "vfs/vfs.h"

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
  hv::test::GeomFileLayout layout;
  layout.records.push_back({{root}, {5}});
  f.bytes = hv::test::WriteGeomFile(layout).bytes;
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

// The entry's text: the alphabet over and over, 1 MiB of it.
std::string BigText() {
  std::string text(1 << 20, 'a');
  for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  return text;
}

std::vector<std::uint8_t> BigEntry() { return hv::test::ScrambleEntry(BigText(), "/Assets/bench/big.lua"); }

void BM_DescrambleEntry(benchmark::State& state) {
  const std::string text = BigText();
  const std::vector<std::uint8_t> entry = BigEntry();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!hv::DescrambleEntry(entry, "/Assets/bench/big.lua", out) || out.size() != text.size()) {
      state.SkipWithError("not descrambled");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Every iteration writes the whole text again; the last one's bytes must
  // be the text the entry was made from.
  if (std::memcmp(out.data(), text.data(), text.size()) != 0) {
    state.SkipWithError("the descrambled bytes differ from the entry's text");
    return;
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

// Main-thread LoadStageRecord of a stage of 200 models, each with its own
// geometry file, parsed here (BM_LoadStageParsedHere) or taken from a prefetch
// whose worker finished before the timed part (BM_LoadStageFromPrefetch):
// read the second against the first (at most 0.25x).
namespace {

std::shared_ptr<hv::test::FakeOverrides> StageFiles() {
  auto files = std::make_shared<hv::test::FakeOverrides>();
  hv::test::Zelk2Writer w;
  for (std::uint64_t i = 0; i < 200; ++i) {
    const std::uint64_t address = 0x100 + 0x10 * i;
    hv::test::Zelk2Entity& tr = w.AddEntity("TransformEntity", address + 1);
    tr.staticProperties.push_back(w.Vectors("transform_translation", {{static_cast<float>(i), 0, 0, 0}}));
    tr.staticProperties.push_back(w.Vectors("transform_rotation_quat", {{0, 0, 0, 1}}));
    tr.staticProperties.push_back(w.Vectors("transform_scale", {{1, 1, 1, 0}}));
    hv::test::Zelk2Entity& e = w.AddEntity("StaticModel", address);
    const std::string geom = "/Assets/bench/g" + std::to_string(i) + ".geom";
    e.staticProperties.push_back(w.Strings("name", {"bench|m" + std::to_string(i)}));
    e.staticProperties.push_back(w.Strings("geomFile", {geom}, 12));
    e.staticProperties.push_back(w.Refs("transform", {address + 1}));
    files->Set(geom, MakeGeom(false).bytes);
  }
  hv::test::FpkWriter fpk;
  fpk.Add("/Assets/bench/readme.txt", hv::test::ToBytes("bench"));
  files->Set("/Assets/bench.fpk", fpk.Build());
  hv::test::FpkWriter fpkd("fpd");
  fpkd.Add("/Assets/bench/stage.zelk2", w.Write().bytes);
  files->Set("/Assets/bench.fpkd", fpkd.Build());
  return files;
}

void RunLoad(benchmark::State& state, bool prefetched) {
  hv::Vfs vfs;
  vfs.SetOverrides(StageFiles());
  hv::SetLogSilenced(true);
  for (auto _ : state) {
    state.PauseTiming();
    auto manager = std::make_unique<hv::game::StageManager>(vfs, nullptr);
    if (prefetched) {
      manager->StartPrefetch("/Assets/bench.fpk");
      manager->prefetch->task->Wait();
    }
    state.ResumeTiming();
    auto stage = manager->LoadStageRecord("/Assets/bench.fpk", "current");
    benchmark::DoNotOptimize(stage.get());
    state.PauseTiming();
    if (stage == nullptr || stage->collisionPieces.size() != 200) state.SkipWithError("stage did not load");
    stage.reset();
    manager.reset();
    state.ResumeTiming();
  }
}

void BM_LoadStageParsedHere(benchmark::State& state) { RunLoad(state, false); }
void BM_LoadStageFromPrefetch(benchmark::State& state) { RunLoad(state, true); }

}  // namespace

BENCHMARK(BM_LoadStageParsedHere);
BENCHMARK(BM_LoadStageFromPrefetch);
