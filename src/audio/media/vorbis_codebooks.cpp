// The packed-Vorbis codebook library and codebook unpacking (see
// vorbis_codebooks.h).
#include "audio/media/vorbis_codebooks.h"

#include <fmt/format.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>

#include "core/log.h"
#include "formats/pathcode/span_read.h"
#include "platform/env.h"
#include "platform/files.h"

namespace hv::audio {

namespace {

constexpr std::uint32_t kSyncPattern = 0x564342;

// Every library installed in this process. Set-ups read the current one
// through an atomic pointer; the earlier ones stay alive, so a set-up that
// began with one keeps reading valid bytes.
std::mutex gInstallMutex;
// A list, because adding to it leaves existing elements in place; gCurrent and the spans given out
// point into them.
std::list<std::vector<std::uint8_t>> gLibraries;
// Null only until the first install. A missing library is an empty vector, not a null pointer.
std::atomic<const std::vector<std::uint8_t>*> gCurrent{nullptr};
std::once_flag gLoadOnce;

bool Fail(std::string* error, std::string text) {
  if (error) *error = std::move(text);
  return false;
}

// Copies one codebook field by field, reading and writing in step, so the order of the calls is
// the format itself. Running past the input is not reported here; UnpackCodebook checks for it
// afterwards.
bool ConvertCodebook(BitReader& in, BitWriter& out, std::string* error) {
  out.Write(kSyncPattern, 24);
  const std::uint32_t dimensions = in.Read(4);
  out.Write(dimensions, 16);
  const std::uint32_t entries = in.Read(14);
  out.Write(entries, 24);
  const std::uint32_t ordered = in.Read(1);
  out.Write(ordered, 1);
  if (ordered) {
    out.Write(in.Read(5), 5);
    std::uint32_t current = 0;
    // The overrun test is needed for the loop to end: past the input each run reads as 0 and
    // `current` would stop growing.
    while (current < entries && !in.Overrun()) {
      // The width shrinks as entries are used up: with 8 entries the first run takes 4 bits, and
      // after a run of 5 the next takes 2.
      const auto n = static_cast<int>(ILog(entries - current));
      const std::uint32_t run = in.Read(n);
      out.Write(run, n);
      current += run;  // runs are at most 14 bits wide, entries too: no wrap
    }
    // A run can overshoot: with 5 entries left, its 3 bits can hold up to 7.
    if (current > entries) return Fail(error, "codebook entry count out of range");
  } else {
    const auto width = static_cast<int>(in.Read(3));
    if (width < 1 || width > 5) return Fail(error, "nonsense codeword length");
    const std::uint32_t sparse = in.Read(1);
    out.Write(sparse, 1);
    for (std::uint32_t i = 0; i < entries; ++i) {
      if (sparse) {
        const std::uint32_t used = in.Read(1);
        out.Write(used, 1);
        // An unused entry has no length field in either form.
        if (!used) continue;
      }
      out.Write(in.Read(width), 5);
    }
  }
  const std::uint32_t lookup = in.Read(1);
  out.Write(lookup, 4);
  if (lookup == 1) {
    out.Write(in.Read(32), 32);  // minimum value
    out.Write(in.Read(32), 32);  // delta value
    // Stored less one, so values are 1 to 16 bits wide; the field is written back in its stored
    // form.
    const auto valueBits = static_cast<int>(in.Read(4)) + 1;
    out.Write(static_cast<std::uint32_t>(valueBits - 1), 4);
    out.Write(in.Read(1), 1);  // sequence flag
    // The count is not stored. It follows from entries and dimensions, and a wrong one would shift
    // every field after it.
    const std::uint32_t values = Lookup1Values(entries, dimensions);
    for (std::uint32_t i = 0; i < values; ++i) out.Write(in.Read(valueBits), valueBits);
  }
  return true;
}

}  // namespace

std::span<const std::uint8_t> CodebookLibrary() {
  if (const auto* library = gCurrent.load(std::memory_order_acquire)) return *library;
  std::call_once(gLoadOnce, [] {
    // Checked again because another thread may have installed a library since the first look;
    // loading the file would replace it.
    if (gCurrent.load(std::memory_order_acquire) == nullptr)
      LoadCodebookLibrary(ProgramFolder() / kCodebookLibraryFile);
  });
  // Cannot be null here, since LoadCodebookLibrary installs a library even when the file is
  // missing.
  return *gCurrent.load(std::memory_order_acquire);
}

bool LoadCodebookLibrary(const std::filesystem::path& path) {
  std::optional<std::vector<std::uint8_t>> bytes;
  std::error_code ec;
  // The error_code form reports a missing or unreachable path as false instead of throwing.
  if (std::filesystem::is_regular_file(path, ec)) bytes = ReadWholeFileBytes(path);
  const bool read = bytes.has_value();
  if (!read) {
    LogWarn("audio: no Vorbis codebook library at {}; the sound banks' Vorbis sounds will not play", path);
  }
  // Runs on failure too, so an empty library then becomes the current one in place of any earlier
  // one.
  InstallCodebookLibrary(std::move(bytes).value_or(std::vector<std::uint8_t>()));
  return read;
}

void InstallCodebookLibrary(std::vector<std::uint8_t> bytes) {
  std::lock_guard lock(gInstallMutex);
  gLibraries.push_back(std::move(bytes));
  // Published only after the vector is in the list. The release store pairs with the acquire
  // loads, so a reader that sees the pointer sees the finished bytes.
  gCurrent.store(&gLibraries.back(), std::memory_order_release);
}

bool UnpackCodebook(std::span<const std::uint8_t> library, int id, BitWriter& out, std::string* error) {
  const std::uint64_t length = library.size();
  // The smallest table has two offsets, 8 bytes; this also keeps `length - 4` from wrapping.
  if (length <= 7) return Fail(error, "codebook library missing");
  const std::uint64_t tableStart = ReadU32LE(library.data() + length - 4);
  if (tableStart >= length) return Fail(error, "bad codebook library");
  const std::uint64_t count = (length - tableStart) / 4;
  // The last offset only marks the end of the last codebook, so a table of 3 offsets has ids 0 and
  // 1. This also keeps the read of the following offset inside the table.
  if (id < 0 || static_cast<std::uint64_t>(id) + 1 >= count)
    return Fail(error, fmt::format("invalid codebook id {}", id));
  const std::uint8_t* entry = library.data() + tableStart + 4 * static_cast<std::uint64_t>(id);
  const std::uint64_t start = ReadU32LE(entry);
  const std::uint64_t end = ReadU32LE(entry + 4);
  // Keeps the codebook within the bytes before the table, as subspan does no checking of its own.
  if (end < start || end > tableStart) return Fail(error, fmt::format("bad codebook {} range", id));

  const std::span<const std::uint8_t> packed = library.subspan(start, end - start);
  BitReader in(packed);
  if (!ConvertCodebook(in, out, error)) return false;
  // Catches a codebook whose fields do not fill its range: 39 bits read require 5 bytes, 40
  // require 6.
  if (in.Overrun() || in.Position() / 8 + 1 != packed.size()) {
    return Fail(error, fmt::format("codebook {} size mismatch", id));
  }
  return true;
}

// The first call may load the library file, through CodebookLibrary.
bool UnpackCodebook(int id, BitWriter& out, std::string* error) {
  return UnpackCodebook(CodebookLibrary(), id, out, error);
}

}  // namespace hv::audio
