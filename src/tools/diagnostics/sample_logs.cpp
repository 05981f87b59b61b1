// The sample logs of the lamp and frame diagnostics, written from the bytes
// a collected capture copied: per region rows and fixture tiles (lamp mode),
// whole-drawable statistics (frame mode) and the stage rows.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include <fmt/format.h>

#include "tools/diagnostics/lamp_diagnostics.h"

namespace hv {
namespace {

// Turns the bytes of a finished capture buffer into log text. WriteCaptureRows reduces each lamp
// region to a mean, a peak and counts, and compares it with the pixels kept from that region's
// previous capture. In frame mode it hands the buffer to WriteScreenRow, which walks sampled
// picture rows instead. WriteStageRows works alone, with its own history and its own log. Both
// entry points rotate the logs, then invalidate the mapping, and only then read pixels; a capture
// whose rows were written is marked empty.
constexpr float kScrgbNits = 80.0f;
constexpr float kChangeNits = 20.0f;

// The weights add up to 1, so the result keeps the unit of its inputs: a grey of 100 in each
// channel gives 100.
float Luma(float r, float g, float b) { return 0.2126f * r + 0.7152f * g + 0.0722f * b; }

// The half floats of one RGBA16F pixel at `p`.
void ReadHalfPixel(const std::uint8_t* p, float& r, float& g, float& b) {
  std::uint16_t h[3];
  // Copies six of the pixel's eight bytes, leaving alpha out; memcpy also avoids reading a byte
  // pointer as 16-bit values.
  std::memcpy(h, p, sizeof(h));
  r = HalfToFloat(h[0]);
  g = HalfToFloat(h[1]);
  b = HalfToFloat(h[2]);
}

// Makes GPU writes to the capture's buffer visible before it is read; false
// when it has no mapping to read.
bool InvalidateWhole(vk::Context& context, const vk::Buffer& buffer) {
  if (buffer.mapped == nullptr) return false;
  // A buffer without an allocator or an allocation skips the invalidation and still counts as
  // readable through its mapping.
  if (context.allocator != nullptr && buffer.allocation != nullptr) {
    context.allocator->Invalidate(buffer.allocation, 0, VK_WHOLE_SIZE);
  }
  return true;
}

// One 16-bit PGM of the patch's 2 x 2 block sums (four times each block's
// mean in nits), the high byte first.
void AppendTile(fmt::memory_buffer& out, std::uint64_t sequence, const char* kind, const std::string& region,
                const float* values, std::uint32_t side) {
  // An odd side loses its last row and column: a side of 5 gives a 2 x 2 tile from the first four
  // rows and columns.
  const std::uint32_t half = side / 2;
  fmt::format_to(std::back_inserter(out), "P5\n# {} {} {} nits=code/4\n{} {}\n65535\n", sequence, kind, region, half,
                 half);
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(half) * half * 2);
  // Taken after the resize, which may move the buffer's storage; an earlier pointer could dangle.
  char* sample = out.data() + start;
  for (std::uint32_t row = 0; row < half; ++row) {
    const float* top = values + static_cast<std::size_t>(2 * row) * side;
    const float* bottom = top + side;
    for (std::uint32_t column = 0; column < half; ++column) {
      const std::uint32_t x = 2 * column;
      // The added 0.5 turns the truncating cast below into rounding. Four pixels of 100.2 nits sum
      // to 400.8, become 401.3 and are stored as 401, which reads back as 100.25 nits.
      const float sum = top[x] + top[x + 1] + bottom[x] + bottom[x + 1] + 0.5f;
      // Clamping leaves NaN as it is, and casting NaN to an integer is undefined, so non-finite
      // sums become 0. Finite sums stop at 65535, that is 16383.75 nits.
      const float clamped = std::isfinite(sum) ? std::clamp(sum, 0.0f, 65535.0f) : 0.0f;
      const auto code = static_cast<std::uint16_t>(clamped);
      *sample++ = static_cast<char>(code >> 8);
      *sample++ = static_cast<char>(code & 0xff);
    }
  }
}

struct PatchSums {
  double sum = 0.0;
  float peak = 0.0f;
  std::uint32_t over = 0;
};

// Sum, peak (from 0) and count over `paper` of `n` values. Four running sums
// keep the additions from waiting on each other.
PatchSums SumPatch(const float* values, std::uint32_t n, float paper) {
  double sums[4] = {};
  float peaks[4] = {};
  std::uint32_t over = 0;
  std::uint32_t p = 0;
  // Takes whole groups of four. With 10 values this loop covers 0 to 7, and the loop below adds
  // the last two to the first running sum.
  for (; p + 4 <= n; p += 4) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      const float v = values[p + k];
      sums[k] += v;
      // The order of the arguments matters for NaN: std::max then keeps the old peak. The sum does
      // become NaN, while the count over paper does not move.
      peaks[k] = std::max(peaks[k], v);
      over += v > paper ? 1u : 0u;
    }
  }
  for (; p < n; ++p) {
    sums[0] += values[p];
    peaks[0] = std::max(peaks[0], values[p]);
    over += values[p] > paper ? 1u : 0u;
  }
  PatchSums out;
  out.sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  out.peak = std::max(std::max(peaks[0], peaks[1]), std::max(peaks[2], peaks[3]));
  out.over = over;
  return out;
}

struct ChangeSums {
  double sum = 0.0;
  std::uint32_t over = 0;
};

// The summed absolute change from `previous` and the count of changes over
// 20 nits.
ChangeSums SumChange(const float* values, const float* previous, std::uint32_t n) {
  double sums[4] = {};
  std::uint32_t over = 0;
  std::uint32_t p = 0;
  for (; p + 4 <= n; p += 4) {
    for (std::uint32_t k = 0; k < 4; ++k) {
      const float change = std::fabs(previous[p + k] - values[p + k]);
      sums[k] += change;
      // Strictly greater, so a change of exactly 20 nits is not counted.
      over += change > kChangeNits ? 1u : 0u;
    }
  }
  for (; p < n; ++p) {
    const float change = std::fabs(previous[p] - values[p]);
    sums[0] += change;
    over += change > kChangeNits ? 1u : 0u;
  }
  return {(sums[0] + sums[1]) + (sums[2] + sums[3]), over};
}

}  // namespace

// Writes one row per region, and a tile for the fixtures, from a capture whose `kind` is set. A
// null `kind` means there is nothing to write, and it is set to null again once the rows are out
// or the buffer turns out to have no mapping.
void LampDiagnostics::WriteCaptureRows(vk::Context& context, OutputCapture& capture) {
  if (capture.kind == nullptr || readbackDisabled_) return;
  RotateLogs(capture.samples.sequence);
  // Tested again because rotating the logs may have changed the flag.
  if (readbackDisabled_) return;
  if (!InvalidateWhole(context, capture.buffer)) {
    capture.kind = nullptr;
    return;
  }
  if (frameMode_) {
    WriteScreenRow(capture);
    capture.kind = nullptr;
    return;
  }

  const SampleSet& set = capture.samples;
  const std::uint64_t sequence = set.sequence;
  const std::uint32_t side = capture.side;
  // The square of the side must not exceed kPatchPixels, the size of the `current` array filled
  // below.
  const std::uint32_t pixels = side * side;
  const double area = static_cast<double>(pixels);
  const auto* bytes = static_cast<const std::uint8_t*>(capture.buffer.mapped);
  fmt::memory_buffer rows;
  fmt::memory_buffer tiles;
  for (std::uint32_t i = 0; i < set.count; ++i) {
    const SampleRegion& region = set.regions[i];
    // The copy at index i belongs to the region at index i. Its offset is the patch's actual texel
    // position, which the history compares instead of the region's fractional position.
    const VkBufferImageCopy& copy = capture.regions[i];
    const auto x = static_cast<std::uint32_t>(copy.imageOffset.x);
    const auto y = static_cast<std::uint32_t>(copy.imageOffset.y);
    // Creates an entry the first time a name appears and keeps the existing one afterwards. A
    // change is reported only for the same place and size: with sequence 41 stored, captures of 41
    // and 42 continue it, while 43 starts afresh.
    RegionHistory& history = regionHistory_.try_emplace(region.name).first->second;
    // A generated and a rendered capture of one frame follow each other.
    const bool continues = history.side == side && history.x == x && history.y == y &&
                           (history.sequence == sequence || history.sequence + 1 == sequence);

    const std::uint8_t* patch = bytes + copy.bufferOffset;
    double sum = 0.0;
    float peak = 0.0f;
    std::uint32_t overPaper = 0;
    double changeSum = 0.0;
    std::uint32_t changedOver20 = 0;
    // Points into the history: it holds the old pixels until the copy below, and this capture's
    // pixels after it.
    float* previous = history.values.data();
    // The pixels in nits, then their sums and the change in passes of their own.
    std::array<float, kPatchPixels> current;
    for (std::uint32_t p = 0; p < pixels; ++p) {
      std::uint16_t h[3];
      std::memcpy(h, patch + static_cast<std::size_t>(p) * 8, sizeof(h));
      // scRGB puts 1.0 at 80 nits, so a white pixel of 2.5 becomes 200 nits.
      current[p] = kScrgbNits * Luma(HalfToFloat(h[0]), HalfToFloat(h[1]), HalfToFloat(h[2]));
    }
    const PatchSums sums = SumPatch(current.data(), pixels, set.paperNits);
    sum = sums.sum;
    peak = sums.peak;
    overPaper = sums.over;
    // Has to run before the copy that follows, which overwrites the old pixels.
    if (continues) {
      const ChangeSums change = SumChange(current.data(), previous, pixels);
      changeSum = change.sum;
      changedOver20 = change.over;
    }
    std::copy_n(current.begin(), pixels, previous);
    history.x = x;
    history.y = y;
    history.z = 0;
    history.side = side;
    history.sequence = sequence;

    auto out = std::back_inserter(rows);
    fmt::format_to(out, "{},{},{},{},{},{},{},{},{},{:.4f},{:.4f},{:x},{:.7g},{:.4f},{:.4f},{:.2f},{},", sequence,
                   set.prefix, capture.kind, capture.width, capture.height, region.name, x, y, side, region.depth,
                   region.alpha, region.lightId, region.lightIntensity, sum / area, peak, set.paperNits, overPaper);
    if (continues) {
      fmt::format_to(out, "{:.4f},{}", changeSum / area, changedOver20);
    } else {
      // Keeps the column count fixed when there is no change to report: the row reads "12,,,tail"
      // instead of "12,0.5310,3,tail".
      rows.push_back(',');
    }
    rows.push_back(',');
    rows.append(set.tail);
    rows.push_back('\n');

    // `previous` already holds this capture's nits here. A negative region side marks points that
    // get no tile, and a patch of one pixel has no 2 x 2 block.
    if (side > 1 && region.side >= 0) AppendTile(tiles, sequence, capture.kind, region.name, previous, side);
  }
  sampleLog_.write(rows.data(), static_cast<std::streamsize>(rows.size()));
  if (tiles.size() > 0) tilesLog_.write(tiles.data(), static_cast<std::streamsize>(tiles.size()));
  // Flushes on every sixteenth sequence number, so rows in between may still sit in the stream
  // buffers.
  if (sequence % 16 == 0) {
    sampleLog_.flush();
    tilesLog_.flush();
  }
  capture.kind = nullptr;
}

// Writes one row for the whole picture from the sampled rows. Half-float captures are measured in
// nits, the others in raw codes from 0 to 255, and a column names the unit.
void LampDiagnostics::WriteScreenRow(const OutputCapture& capture) {
  constexpr std::uint64_t kFnvOffset = 14695981039346656037ull;
  constexpr std::uint64_t kFnvPrime = 1099511628211ull;
  // Eight columns by six bands, each band made of two sampled rows, which matches the twelve rows
  // UpdateFrame asks for in frame mode.
  constexpr std::uint32_t kCells = 48;
  const bool half = capture.format == VK_FORMAT_R16G16B16A16_SFLOAT;
  const bool bgra = capture.format == VK_FORMAT_B8G8R8A8_UNORM || capture.format == VK_FORMAT_B8G8R8A8_SRGB;
  const std::uint32_t pixelBytes = half ? 8 : 4;
  const std::uint32_t width = capture.width;
  const auto* bytes = static_cast<const std::uint8_t*>(capture.buffer.mapped);

  std::uint32_t samples = 0, black = 0, invalid = 0;
  std::uint64_t hash = kFnvOffset;
  double sumR = 0.0, sumG = 0.0, sumB = 0.0;
  float peak = 0.0f;
  std::array<double, kCells> cellSums{};
  std::array<std::uint32_t, kCells> cellCounts{};
  for (std::uint32_t row = 0; row < capture.samples.count; ++row) {
    const std::uint8_t* line = bytes + capture.regions[row].bufferOffset;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = line + static_cast<std::size_t>(x) * pixelBytes;
      float r, g, b;
      ++samples;
      if (half) {
        // Starts at zero because the copy fills only six of its eight bytes.
        std::uint64_t value = 0;
        std::memcpy(&value, p, 6);  // red, green, blue; alpha left out
        hash = (hash ^ value) * kFnvPrime;
        ReadHalfPixel(p, r, g, b);
        r *= kScrgbNits;
        g *= kScrgbNits;
        b *= kScrgbNits;
        // A non-finite pixel still counts as a sample and is already in the hash, but stays out of
        // the sums, the peak, the black count and the cells.
        if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) {
          ++invalid;
          continue;
        }
      } else {
        // Hashes the bytes in memory order, before red and blue are sorted out, so the same
        // picture hashes differently in RGBA and BGRA.
        hash = (hash ^ ((static_cast<std::uint64_t>(p[0]) << 16) | (static_cast<std::uint64_t>(p[1]) << 8) | p[2])) *
               kFnvPrime;
        r = bgra ? p[2] : p[0];
        g = p[1];
        b = bgra ? p[0] : p[2];
      }
      const float luma = Luma(r, g, b);
      sumR += r;
      sumG += g;
      sumB += b;
      peak = std::max(peak, luma);
      if (std::max({r, g, b}) <= (half ? 0.01f : 1.0f)) ++black;
      // For example, row 5 at x = 500 of a 1920 wide picture gives 8 * 2 + 4000 / 1920 = 18. Rows
      // from 12 on fall outside the grid but still count in the totals.
      const std::uint32_t cell = 8 * (row / 2) + static_cast<std::uint32_t>((8ull * x) / width);
      if (cell < kCells) {
        cellSums[cell] += luma;
        ++cellCounts[cell];
      }
    }
  }

  // At least 1, so a capture without valid pixels yields means of 0 instead of a division by zero.
  const double valid = static_cast<double>(std::max<std::int64_t>(static_cast<std::int64_t>(samples) - invalid, 1));
  fmt::memory_buffer out;
  auto to = std::back_inserter(out);
  fmt::format_to(to, "{},{},{},{},{},{},{},", capture.samples.sequence, capture.samples.prefix, capture.kind,
                 capture.swapchain, capture.width, capture.height, half ? "scrgb_nits" : "sdr_code_0_255");
  fmt::format_to(to, "{},{},{},{:.6f},{:.6f},{:.6f},{:.6f},{:016x},", samples, black, invalid, sumR / valid,
                 sumG / valid, sumB / valid, peak, hash);
  for (std::uint32_t c = 0; c < kCells; ++c) {
    if (c > 0) out.push_back(' ');
    fmt::format_to(to, "{:.4f}", cellSums[c] / std::max<std::uint32_t>(cellCounts[c], 1));
  }
  out.push_back('\n');
  sampleLog_.write(out.data(), static_cast<std::streamsize>(out.size()));
  if (capture.samples.sequence % 16 == 0) sampleLog_.flush();
}

void LampDiagnostics::WriteStageRows(vk::Context& context, StageCapture& capture) {
  if (capture.count == 0) return;
  const std::uint32_t count = std::min(capture.count, kMaxStageEntries);
  // Cleared before the early returns below, so a capture that cannot be read is dropped and not
  // tried again.
  capture.count = 0;
  RotateLogs(capture.samples.sequence);
  if (readbackDisabled_) return;
  if (!InvalidateWhole(context, capture.buffer)) return;

  const std::uint64_t sequence = capture.samples.sequence;
  const auto* bytes = static_cast<const std::uint8_t*>(capture.buffer.mapped);
  fmt::memory_buffer rows;
  for (std::uint32_t n = 0; n < count; ++n) {
    const StageEntry& e = capture.entries[n];
    const SampleRegion& region = capture.samples.regions[e.region];
    // Histories are kept per stage and side index, not per name, so the region name is part of the
    // test. Unlike the region rows, only the directly following sequence continues.
    StageHistory& history = stageHistory_[e.stage][e.sideIndex];
    const bool continues = history.region == region.name && history.sequence + 1 == sequence &&
                           history.side == e.side && history.x == e.x && history.y == e.y;
    // Patches lie at a fixed stride, whatever their side or format.
    const std::uint8_t* patch = bytes + n * kPatchStride;
    const std::uint32_t pixels = e.side * e.side;
    double sum = 0.0;
    float peak = 0.0f;
    double step = 0.0;
    for (std::uint32_t p = 0; p < pixels; ++p) {
      float value = 0.0f;
      if (e.mask) {
        // Masks hold one byte per pixel: 51 becomes 0.2. The other stages keep the luma of their
        // stored values, without scaling to nits.
        value = static_cast<float>(patch[p]) / 255.0f;
      } else {
        float r, g, b;
        ReadHalfPixel(patch + static_cast<std::size_t>(p) * 8, r, g, b);
        value = Luma(r, g, b);
      }
      sum += value;
      peak = std::max(peak, value);
      // Reads the old value before the next line replaces it.
      if (continues) step += std::fabs(history.values[p] - value);
      history.values[p] = value;
    }
    history.region = region.name;
    history.x = e.x;
    history.y = e.y;
    history.z = e.z;
    history.side = e.side;
    history.sequence = sequence;

    const double area = static_cast<double>(pixels);
    auto out = std::back_inserter(rows);
    fmt::format_to(out, "{},{},{},{},{},{},{},{},{},{:.7g},{:.7g},", sequence, kStageNames[e.stage], region.name, e.x,
                   e.y, e.side, e.width, e.height, e.mask ? "mask_0_1" : "pass_rgb_luma", sum / area, peak);
    // The last column stays empty when there is nothing to compare with; its comma is already
    // written.
    if (continues) fmt::format_to(out, "{:.7g}", step / area);
    rows.push_back('\n');
  }
  stagesLog_.write(rows.data(), static_cast<std::streamsize>(rows.size()));
  if (sequence % 16 == 0) stagesLog_.flush();
}

}  // namespace hv
