// Format reader speed beside references measured in the same run:
//  - loading a 2048 x 2048 BC3 texture with its mips in zlib chunks against
//    zlib's uncompress of the same chunks;
//  - BC1 and BC3 decoding of a 2048 x 2048 mip to RGBA8 against a memcpy of
//    the output's size;
//  - reading a 500,000-vertex model against a memcpy of the file plus filling
//    a vertex array of the same length;
//  - loading a 20,000-entity data set against a bare walk over its entity and
//    property records.
// Read each pair as a ratio of their times.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <array>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "formats/entity/zelk2.h"
#include "formats/model/fmdl.h"
#include "formats/texture/bc.h"
#include "formats/texture/ftex.h"
#include "support/formats/fmdl_writer.h"
#include "support/formats/ftex_writer.h"
#include "support/formats/zelk2_writer.h"

namespace {

// A power of two, so that halving it gives whole 4 x 4 blocks at each mip down to 4.
constexpr int kSize = 2048;

// Texture-like pixels: smooth shapes with grain.
std::vector<hv::Rgba8> Image(int size) {
  // The fixed seed repeats the same grain on each run, so times from different runs are for the
  // same pixels.
  std::mt19937 rng(7);
  std::normal_distribution<float> grain(0, 4);
  std::vector<hv::Rgba8> img(static_cast<std::size_t>(size) * size);
  // Clamped before the cast because converting a float outside 0 to 255 to a byte is undefined; a
  // bright pixel plus grain can pass 255.
  auto ch = [](float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      const float fx = static_cast<float>(x) / size, fy = static_cast<float>(y) / size;
      // One grain value is shared by red, green and blue. Alpha gets none and stays a smooth ramp
      // from left to right.
      const float g = grain(rng);
      img[static_cast<std::size_t>(y) * size + x] = {ch(128 + 100 * std::sin(9 * fx) + g), ch(90 + 120 * fy + g),
                                                     ch(60 + 80 * std::cos(7 * fx * fy) + g), ch(255 * fx)};
    }
  }
  return img;
}

// BC1 or BC3 blocks of a size x size image.
std::vector<std::uint8_t> Encode(const std::vector<hv::Rgba8>& img, int size, bool bc3) {
  // Whole blocks only, so size must be a multiple of 4. For 2048 this is 512 a side, which makes
  // 4,194,304 bytes of BC3 or 2,097,152 of BC1.
  const int blocks = size / 4;
  const std::size_t blockBytes = bc3 ? 16 : 8;
  std::vector<std::uint8_t> out(static_cast<std::size_t>(blocks) * blocks * blockBytes);
  for (int by = 0; by < blocks; ++by) {
    for (int bx = 0; bx < blocks; ++bx) {
      std::array<hv::Rgba8, 16> px;
      // k runs over the block row by row: k / 4 is the row and k % 4 the column. For by = 1, bx =
      // 2 and k = 6 that is row 4 + 1 = 5, column 8 + 2 = 10.
      for (int k = 0; k < 16; ++k) px[k] = img[static_cast<std::size_t>(by * 4 + k / 4) * size + bx * 4 + k % 4];
      std::uint8_t* b = out.data() + (static_cast<std::size_t>(by) * blocks + bx) * blockBytes;
      // A BC3 block is 8 bytes of alpha followed by 8 of colour, so the colour half moves to b +
      // 8; in BC1 the colour is the whole block.
      if (bc3) hv::EncodeBc3AlphaBlock(px, std::span<std::uint8_t, 8>(b, 8));
      hv::EncodeBc1Block(px, std::span<std::uint8_t, 8>(b + (bc3 ? 8 : 0), 8));
    }
  }
  return out;
}

// Halves the image by keeping the top left pixel of each 2 x 2 group. Nothing is averaged, so the
// small mips stay as grainy as the large one.
std::vector<hv::Rgba8> Downsample(const std::vector<hv::Rgba8>& img, int size) {
  const int half = size / 2;
  std::vector<hv::Rgba8> out(static_cast<std::size_t>(half) * half);
  for (int y = 0; y < half; ++y) {
    for (int x = 0; x < half; ++x) out[static_cast<std::size_t>(y) * half + x] = img[static_cast<std::size_t>(2 * y) * size + 2 * x];
  }
  return out;
}

// Holds the same files twice over: the archive serves the loader, while the zlib reference picks
// its chunks straight out of files. Both divide by unpacked, so their byte rates compare directly.
struct TextureFixture {
  hv::test::MemoryTextureArchive archive;
  hv::test::FtexFiles files;
  std::size_t unpacked = 0;
  TextureFixture() {
    hv::test::FtexDesc desc;
    desc.format = hv::kFtexBc3;
    desc.width = kSize;
    desc.height = kSize;
    desc.flags = hv::kFtexChunked;
    std::vector<hv::Rgba8> img = Image(kSize);
    // Runs from 2048 down to 4, ten mips. It stops there because Encode would find no whole block
    // in a 2 x 2 image.
    for (int size = kSize; size >= 4; size /= 2) {
      // The second value is the number of the file that holds the mip: 2048, 1024 and 512 go to
      // part 1, the rest to the main file, so a load has to read from both.
      desc.mips.push_back({Encode(img, size, true), static_cast<std::uint8_t>(size >= 512 ? 1 : 0)});
      // Ends at 349,525 blocks x 16 bytes = 5,592,400 bytes.
      unpacked += desc.mips.back().data.size();
      img = Downsample(img, size);
    }
    desc.mipCount = static_cast<std::uint8_t>(desc.mips.size());
    files = hv::test::WriteFtex(desc);
    // Stored without an extension, whereas the load asks for the same path with .ftex.
    archive.PutTexture("/Assets/qorv/bench/tex", files);
  }
};

// Built on first use, which both texture benchmarks do before their timed loops.
const TextureFixture& Texture() {
  static const TextureFixture f;
  return f;
}

void BM_TextureLoadBc3Chunked(benchmark::State& state) {
  const TextureFixture& f = Texture();
  for (auto _ : state) {
    // A new texture each time, so allocating the mips is part of the measured load.
    hv::FtexTexture t;
    if (!hv::LoadFtexTexture(f.archive, nullptr, "/Assets/qorv/bench/tex.ftex", t)) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(t.mips.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.unpacked));
}
BENCHMARK(BM_TextureLoadBc3Chunked)->Unit(benchmark::kMillisecond);

// Reference: zlib's uncompress of every chunk of the same files.
void BM_TextureZlibUncompressReference(benchmark::State& state) {
  const TextureFixture& f = Texture();
  struct Chunk {
    const std::uint8_t* src;
    uLong stored;
    uLongf unpacked;
  };
  // The chunk table is parsed once before timing, which leaves nothing but decompression in the
  // timed loop.
  std::vector<Chunk> chunks;
  const std::uint8_t* main = f.files.main.data();
  const std::uint32_t mips = main[16];
  for (std::uint32_t i = 0; i < mips; ++i) {
    // Mip records are 16 bytes each after a 64-byte header, so mip 2 starts at byte 96. The code
    // reads the data offset at 0, the file number at 13 and the chunk count at 14, copying the
    // wider fields as little-endian values.
    const std::uint8_t* e = main + 64 + 16 * i;
    std::uint32_t offset;
    std::uint16_t count;
    std::memcpy(&offset, e, 4);
    std::memcpy(&count, e + 14, 2);
    const std::vector<std::uint8_t>& file = e[13] ? f.files.parts.at(e[13]) : f.files.main;
    for (std::uint16_t k = 0; k < count; ++k) {
      // The mip's data opens with 8-byte chunk records: stored size, unpacked size, then where the
      // chunk lies.
      const std::uint8_t* c = file.data() + offset + 8 * k;
      std::uint16_t stored, unpacked;
      std::uint32_t where;
      std::memcpy(&stored, c, 2);
      std::memcpy(&unpacked, c + 2, 2);
      std::memcpy(&where, c + 4, 4);
      // The chunk's position counts from the start of the mip's data once its top bit is masked
      // off. An unpacked size of 0 stands for 65,536, which 16 bits cannot hold.
      chunks.push_back({file.data() + offset + (where & 0x7FFFFFFF), stored, unpacked ? unpacked : 65536u});
    }
  }
  std::vector<std::uint8_t> out(f.unpacked);
  for (auto _ : state) {
    std::size_t at = 0;
    for (const Chunk& c : chunks) {
      // uncompress takes the room available in len and overwrites it with the length produced, so
      // it is set anew for each chunk and then compared. A short result would shift every later
      // chunk in out.
      uLongf len = c.unpacked;
      if (uncompress(out.data() + at, &len, c.src, c.stored) != Z_OK || len != c.unpacked) {
        state.SkipWithError("uncompress failed");
        return;
      }
      at += c.unpacked;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(f.unpacked));
}
BENCHMARK(BM_TextureZlibUncompressReference)->Unit(benchmark::kMillisecond);

// Shared body of the two decode benchmarks. The image is static, so both formats are encoded from
// the same pixels; encoding happens before the timed loop.
void DecodeBench(benchmark::State& state, bool bc3) {
  static const std::vector<hv::Rgba8> img = Image(kSize);
  hv::FtexTexture t;
  t.format = bc3 ? hv::kFtexBc3 : hv::kFtexBc1;
  t.width = kSize;
  t.height = kSize;
  t.mipCount = 1;
  t.mips = {Encode(img, kSize, bc3)};
  // Kept across iterations, so DecodeMipRgba8 gets back the vector it filled the time before.
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    if (!t.DecodeMipRgba8(0, out)) {
      state.SkipWithError("decode failed");
      return;
    }
    benchmark::DoNotOptimize(out.data());
  }
  // Counts the RGBA8 output, 16,777,216 bytes, and not the compressed input. BC1 and BC3 therefore
  // share one scale with the memcpy reference.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kSize) * kSize * 4);
}
void BM_DecodeBc1(benchmark::State& state) { DecodeBench(state, false); }
void BM_DecodeBc3(benchmark::State& state) { DecodeBench(state, true); }
BENCHMARK(BM_DecodeBc1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeBc3)->Unit(benchmark::kMillisecond);

// Reference: memcpy of the RGBA8 output's size into a fresh vector, as the
// decoder fills a fresh output.
void BM_DecodeMemcpyReference(benchmark::State& state) {
  const std::vector<std::uint8_t> src(static_cast<std::size_t>(kSize) * kSize * 4, 0x5A);
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    // Emptying first makes resize zero the full length again before the copy, so each iteration
    // costs a fill and a memcpy. The capacity stays from the first iteration.
    out.clear();
    out.resize(src.size());
    std::memcpy(out.data(), src.data(), src.size());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(src.size()));
}
BENCHMARK(BM_DecodeMemcpyReference)->Unit(benchmark::kMillisecond);

// 500,000 vertices in 8 meshes, as the game stores them: float positions and
// half-float normals, tangents and texture coordinates in a second stream.
std::vector<std::uint8_t> ModelFile() {
  constexpr int kMeshes = 8;
  // Below 65,536, so 16-bit indices reach each vertex of a mesh. Eight meshes of this size make
  // the 500,000 that the reference below spells out; change them together.
  constexpr int kPerMesh = 62500;
  hv::test::FmdlWriter w;
  // Both regions start empty and grow by one block per mesh; the offsets returned by
  // AppendToRegion tell each mesh where its own vertices begin.
  const std::uint16_t positions = w.AddRegion(0, {});
  const std::uint16_t attributes = w.AddRegion(0, {});
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> unit(-1, 1);
  for (int m = 0; m < kMeshes; ++m) {
    // 12 bytes are three floats and 24 bytes are twelve half floats, the strides given in the
    // stream descriptions below.
    std::vector<std::uint8_t> pos(kPerMesh * 12), attr(kPerMesh * 24);
    for (int v = 0; v < kPerMesh; ++v) {
      const float p[3] = {unit(rng), unit(rng), unit(rng)};
      std::memcpy(&pos[v * 12], p, 12);
      for (int k = 0; k < 12; ++k) {
        // Gives half floats from 0x3000 to 0x3FFF, which is 0.125 to just under 2, so no infinity
        // or NaN reaches the reader.
        const std::uint16_t h = static_cast<std::uint16_t>(0x3000 + (rng() & 0x0FFF));
        std::memcpy(&attr[v * 24 + 2 * k], &h, 2);
      }
    }
    const std::uint32_t posAt = w.AppendToRegion(positions, pos);
    const std::uint32_t attrAt = w.AppendToRegion(attributes, attr);
    // Each stream names its region, stride and start, then its elements with their byte offset
    // last. The second stream's elements at 0, 8, 16 and 20 fill the 24-byte stride.
    const hv::test::FmdlStreamDesc streams[2] = {
        {static_cast<std::uint8_t>(positions), 12, posAt, {{0, 1, 0}}},
        {static_cast<std::uint8_t>(attributes), 24, attrAt, {{2, 6, 0}, {14, 6, 8}, {8, 7, 16}, {9, 7, 20}}},
    };
    std::vector<std::uint16_t> tris;
    // Each triangle starts one vertex after the last, up to 62497, 62498, 62499. That is 62,498
    // triangles or 187,494 indices a mesh, relative to the mesh's own first vertex.
    for (int t = 0; t + 2 < kPerMesh; ++t) {
      tris.push_back(static_cast<std::uint16_t>(t));
      tris.push_back(static_cast<std::uint16_t>(t + 1));
      tris.push_back(static_cast<std::uint16_t>(t + 2));
    }
    hv::test::FmdlMeshDesc mesh;
    mesh.streamSet = w.AddStreamSet(streams);
    mesh.vertexCount = kPerMesh;
    mesh.firstIndex = w.AppendIndices(tris);
    mesh.indexCount = static_cast<std::uint32_t>(tris.size());
    w.AddMesh(mesh);
  }
  return w.Write().bytes;
}

const std::vector<std::uint8_t>& Model() {
  static const std::vector<std::uint8_t> bytes = ModelFile();
  return bytes;
}

void BM_ModelRead500k(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Model();
  for (auto _ : state) {
    // A new model each time, so allocating its vertices is timed here as it is in the reference.
    hv::FmdlModel model;
    if (!hv::FmdlReader::Read(bytes, "bench.fmdl", model)) {
      state.SkipWithError("read failed");
      return;
    }
    benchmark::DoNotOptimize(model.vertices.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ModelRead500k)->Unit(benchmark::kMillisecond);

// Reference: memcpy of the file plus a fresh array of 500,000 default vertices.
void BM_ModelMemcpyAndFillReference(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = Model();
  for (auto _ : state) {
    std::vector<std::uint8_t> copy(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    // Default construction of each vertex is the fill being measured.
    std::vector<hv::Vertex> vertices(500000);
    benchmark::DoNotOptimize(copy.data());
    benchmark::DoNotOptimize(vertices.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ModelMemcpyAndFillReference)->Unit(benchmark::kMillisecond);

// 20,000 entities of a stage: a name, a transform reference, numbers, a
// vector, a path and a keyed map.
std::vector<std::uint8_t> DataSetFile() {
  hv::test::Zelk2Writer w;
  const std::vector<std::string> keys = {"idle", "open", "close"};
  // Three little-endian 32-bit values, 1, 2 and 3, one for each key; the 4 passed to Keyed is the
  // size of one value.
  const std::uint8_t values[12] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
  for (int i = 0; i < 20000; ++i) {
    // Every third entity, starting with the first, is a TransformEntity. Addresses step by 16 from
    // 0x1000, so entity 1 is at 0x1010 and no two are equal.
    hv::test::Zelk2Entity& e = w.AddEntity(i % 3 ? "Locator" : "TransformEntity", 0x1000 + 16 * i);
    e.staticProperties.push_back(w.Strings("name", {"stage|object_" + std::to_string(i)}));
    // Points at the next entity, and the last wraps round to 0x1000, so each reference names an
    // entity in the set.
    e.staticProperties.push_back(w.Refs("transform", {0x1000u + 16u * ((i + 1) % 20000)}));
    e.staticProperties.push_back(w.Values<std::uint32_t>("flags", 5, {static_cast<std::uint32_t>(i)}));
    e.staticProperties.push_back(w.Values<float>("radius", 8, {1.5f}));
    e.staticProperties.push_back(w.Vectors("transform_translation", {{1, 2, 3, 0}}));
    e.dynamicProperties.push_back(w.Strings("model", {"/Assets/qorv/stage/obj.fmdl"}, 12));
    e.dynamicProperties.push_back(w.Keyed("states", 5, keys, values, 4));
    e.dynamicProperties.push_back(w.Values<std::uint8_t>("visible", 10, {1}));
  }
  return w.Write().bytes;
}

const std::vector<std::uint8_t>& DataSet() {
  static const std::vector<std::uint8_t> bytes = DataSetFile();
  return bytes;
}

void BM_DataSetLoad20k(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = DataSet();
  for (auto _ : state) {
    hv::zelk2::DataSetFile set;
    // The count is checked as well, so a load that succeeds with entities left out still fails the
    // benchmark.
    if (!set.Load("bench.zelk2", bytes) || set.entities.size() != 20000) {
      state.SkipWithError("load failed");
      return;
    }
    benchmark::DoNotOptimize(set.entities.data());
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_DataSetLoad20k)->Unit(benchmark::kMillisecond);

// Reference: a walk over every entity and property record that reads their
// heads and sums their element bytes, allocating nothing.
void BM_DataSetBareWalkReference(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = DataSet();
  const std::uint8_t* b = bytes.data();
  // The readers copy with memcpy because fields such as the 8 bytes at at + 10 need not be
  // aligned.
  auto u16 = [&](std::uint64_t at) {
    std::uint16_t v;
    std::memcpy(&v, b + at, 2);
    return v;
  };
  auto u32 = [&](std::uint64_t at) {
    std::uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
  };
  auto u64 = [&](std::uint64_t at) {
    std::uint64_t v;
    std::memcpy(&v, b + at, 8);
    return v;
  };
  for (auto _ : state) {
    std::uint64_t sum = 0;
    // The header gives the offset of the first entity at byte 16 and the number of entities at
    // byte 8. Offsets are followed as read, so the walk needs a well-formed file such as
    // DataSetFile builds.
    std::uint64_t at = u32(16);
    const std::uint32_t count = u32(8);
    for (std::uint32_t i = 0; i < count; ++i) {
      sum += u64(at + 10) + u64(at + 28);
      // The two property lists have their counts side by side at 36 and 38 and their offsets at 40
      // and 44, the offsets counted from the entity's start.
      for (int list = 0; list < 2; ++list) {
        std::uint64_t p = at + u32(at + 40 + 4 * list);
        const std::uint16_t n = u16(at + 36 + 2 * list);
        for (std::uint16_t k = 0; k < n; ++k) {
          sum += u64(p) + b[p + 8];
          sum += u16(p + 10);
          // A property's elements lie between the offsets at 12 and 14, both counted from the
          // property itself. The end is also where the next property starts, so p must move there
          // even when there are no elements.
          const std::uint64_t end = p + u16(p + 14);
          for (std::uint64_t q = p + u16(p + 12); q < end; ++q) sum += b[q];
          p = end;
        }
      }
      // The value at 48 is the distance to the next entity, which steps over both lists whatever
      // their length.
      at += u32(at + 48);
    }
    // Uses the sum, without which the compiler could drop the whole walk.
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_DataSetBareWalkReference)->Unit(benchmark::kMillisecond);

}  // namespace
