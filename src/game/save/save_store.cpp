/*
 * Keeps the session's save in two alternating slot files and loads the newer good one. Load
 * decodes both slots and remembers which is current, its sequence number and which were damaged.
 * Write builds on that state: it encodes the next record, moves a damaged target aside, replaces
 * the slot that is not current and advances the state only on success. Load therefore has to run
 * before the first Write, or numbering restarts at 1 whatever the folder holds. Reset removes both
 * slots and clears the folder, which makes later loads and writes return at once.
 */
#include "game/save/save_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/env_number.h"
#include "core/log.h"
#include "platform/files.h"

namespace hv::game {

namespace {

constexpr std::uint64_t kMagic = 0x6e69777668ull;  // "hvwin" and three zero bytes, little-endian
constexpr std::uint32_t kVersion = 3;
constexpr std::uint32_t kFinishedTag = 0x3150474Eu;  // "NGP1"
// Free bytes below which a failed write is reported as NoSpace. It is consulted only after a
// failure and never prevents a write.
constexpr std::uintmax_t kLowSpace = 65536;
// Damaged copies kept of one slot before the last name is reused.
constexpr int kMaxDamagedCopies = 20;

// Each byte is widened before its shift, because a uint8_t promotes to int, where 0x80 << 24 does
// not fit. Assembling by bytes also gives the same value on any host and needs no alignment.
std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint64_t Load64(const std::uint8_t* p) { return Load32(p) | std::uint64_t{Load32(p + 4)} << 32; }
void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

std::array<std::uint8_t, kSlotBytes> EncodeSlot(const SaveData& data, std::uint32_t sequence) {
  // The zero fill is relied on: it ends the floor text, and it leaves offset 112 without the
  // finished tag when the game is not finished.
  std::array<std::uint8_t, kSlotBytes> b{};
  Store32(&b[0], static_cast<std::uint32_t>(kMagic));
  Store32(&b[4], static_cast<std::uint32_t>(kMagic >> 32));
  Store32(&b[8], kVersion);
  b[44] = data.options.invertVertical ? 1 : 0;
  b[45] = data.options.invertHorizontal ? 1 : 0;
  // The cast keeps the low eight bits only, so just 0..255 survives a round trip; the same holds
  // for brightness.
  b[46] = static_cast<std::uint8_t>(data.options.language);
  b[47] = data.options.subtitles ? 1 : 0;
  b[56] = static_cast<std::uint8_t>(data.options.brightness);
  // Seven of the eight bytes at most, so that a zero always follows the text. A longer floor name
  // is cut without an error.
  std::memcpy(&b[64], data.floor.data(), std::min<std::size_t>(data.floor.size(), 7));
  Store32(&b[92], data.photoBits);
  // Any nonzero flag is written as 1, so a different value read from an older record does not
  // survive the next write.
  for (std::size_t i = 0; i < 4; ++i) b[104 + i] = data.cleared[i] != 0 ? 1 : 0;
  b[108] = data.cleared[4] != 0 ? 1 : 0;
  if (data.finished) {
    Store32(&b[112], kFinishedTag);
    // Both parts are capped before packing so that neither spills into the other: 3 finishes with
    // tier 2 give 0x00020003, and 70000 finishes are stored as 65535.
    Store32(&b[116], std::min<std::uint32_t>(data.finishes, 0xFFFF) | std::min<std::uint32_t>(data.tier, 0xFF) << 16);
  }
  Store32(&b[120], sequence);
  return b;
}

SaveLoadResult DecodeSlot(std::span<const std::uint8_t> bytes, std::string_view name) {
  SaveLoadResult result;
  // Has to come first, as the fixed offsets below reach up to byte 123. Longer input is accepted
  // and its tail ignored.
  if (bytes.size() < kSlotBytes) {
    LogWarn("save: {} is broken (cannot read {} bytes)", name, kSlotBytes);
    result.status = SaveStatus::Broken;
    return result;
  }
  const std::uint8_t* b = bytes.data();
  const std::uint64_t magic = Load64(b);
  const std::uint32_t version = Load32(b + 8);
  // This test and the next leave version 3 alone, so a new format version must be admitted here as
  // well as in kVersion.
  if (magic != kMagic || version >= 4) {
    LogWarn("save: {} has a bad header (magic {:#x}, version {})", name, magic, version);
    result.status = SaveStatus::BadHeader;
    return result;
  }
  if (version <= 2) {
    LogWarn("save: {} has the old version {}", name, version);
    result.status = SaveStatus::OldVersion;
    return result;
  }
  SaveData data;
  data.options.invertVertical = b[44] != 0;
  data.options.invertHorizontal = b[45] != 0;
  data.options.language = b[46];
  data.options.subtitles = b[47] != 0;
  data.options.brightness = b[56];
  const auto* floor = reinterpret_cast<const char*>(b + 64);
  // Stops at the first zero or after seven characters, so text without its closing zero cannot run
  // into the bytes behind it.
  data.floor.assign(floor, strnlen(floor, 7));
  data.photoBits = Load32(b + 92);
  for (std::size_t i = 0; i < 4; ++i) data.cleared[i] = b[104 + i];
  data.cleared[4] = b[108];
  data.finished = Load32(b + 112) == kFinishedTag;
  if (data.finished) {
    const std::uint32_t word = Load32(b + 116);
    data.finishes = word & 0xFFFF;
    // A finished game has at least one finish, so a zero count under the tag reads as 1.
    if (data.finishes == 0) data.finishes = 1;
    data.tier = (word >> 16) & 0xFF;
  }
  result.status = SaveStatus::Ok;
  result.sequence = Load32(b + 120);
  result.data = std::move(data);
  return result;
}

bool SaveFiles::Exists(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec) && !ec;
}

std::optional<std::string> SaveFiles::Read(const std::filesystem::path& path, std::size_t limit) {
  // Only a regular file is read: a named pipe, a device or a folder at a
  // slot's name would block the read or mean nothing. The type is checked
  // before the open (which does not wait, for a pipe made in between) and
  // again on what was opened.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t done = 0;
  bool failed = ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode);
  // One read may return fewer bytes than asked or be interrupted by a signal. End of file is no
  // failure: a short file comes back short, and DecodeSlot then calls it Broken.
  while (!failed && done < limit) {
    const ssize_t n = ::read(fd, bytes.data() + done, limit - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failed = true;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  bytes.resize(done);
  return bytes;
}

std::optional<std::filesystem::file_time_type> SaveFiles::LastWriteTime(const std::filesystem::path& path) {
  std::error_code ec;
  const auto time = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return time;
}

std::optional<std::uintmax_t> SaveFiles::SpaceAvailable(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::space_info info = std::filesystem::space(folder, ec);
  if (ec) return std::nullopt;
  return info.available;
}

void SaveFiles::CreateFolders(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

// A file that does not exist is no error for std::filesystem::remove, so it counts as removed.
// Reset depends on this when slot 1 was never written.
bool SaveFiles::Remove(const std::filesystem::path& path, std::error_code& error) {
  std::filesystem::remove(path, error);
  return !error;
}

SaveFiles& SystemSaveFiles() {
  static SaveFiles files;
  return files;
}

SaveFailPlan ParseSaveFail(const char* value) {
  SaveFailPlan plan;
  if (value == nullptr) return plan;
  const std::string_view text(value);
  plan.kind = text.substr(0, 7) == "nospace" ? SaveError::NoSpace : SaveError::Failed;
  const std::size_t colon = text.find(':');
  // "nospace:3" fails three writes with NoSpace, a plain "nospace" one.
  plan.count = colon == std::string_view::npos ? 1 : DecimalPrefixValue(value + colon + 1);
  return plan;
}

// Returned by reference so that the countdown in Write is shared by the stores without a plan of
// their own.
SaveFailPlan& ProcessSaveFail() {
  static SaveFailPlan plan = ParseSaveFail(std::getenv("HV_SAVE_FAIL"));
  return plan;
}

SaveLoadResult ReadSlotHeader(const std::filesystem::path& path, SaveFiles& files) {
  // A path whose existence cannot be determined also ends up as Missing, so Load does not mark it
  // damaged.
  if (!files.Exists(path)) return {};
  const std::string name = PathUtf8(path);
  const std::optional<std::string> bytes = files.Read(path, kSlotBytes);
  if (!bytes) {
    LogWarn("save: {} is broken (cannot read {} bytes)", name, kSlotBytes);
    return {SaveStatus::Broken, 0, std::nullopt};
  }
  return DecodeSlot({reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()}, name);
}

std::optional<int> NewestSavedLanguage(const std::filesystem::path& folder) {
  if (folder.empty()) return std::nullopt;
  SaveStore store;
  store.folder = folder;
  const SaveLoadResult result = store.Load();
  if (result.status != SaveStatus::Ok) return std::nullopt;
  // The stored byte can be anything up to 255, so 200 becomes 13. Ok always comes with data, which
  // makes the dereference valid.
  return std::clamp(result.data->options.language, 0, 13);
}

std::filesystem::path SaveStore::SlotPath(int slot) const { return folder / (prefix + std::to_string(slot)); }

SaveLoadResult SaveStore::Load() {
  SaveLoadResult result;
  // Earlier findings are dropped on each load, but sequence and currentSlot change only when a
  // good slot is found. A new store that finds none therefore writes slot 0 first, with sequence
  // 1.
  damaged_ = {false, false};
  if (folder.empty()) return result;
  std::optional<SaveLoadResult> best, damaged;
  int bestSlot = 0;
  std::filesystem::file_time_type damagedTime = std::filesystem::file_time_type::min();
  for (int slot = 0; slot < 2; ++slot) {
    const std::filesystem::path path = SlotPath(slot);
    SaveLoadResult read = ReadSlotHeader(path, *files_);
    if (read.status == SaveStatus::Missing) continue;
    if (read.status == SaveStatus::Ok) {
      // Sequences compare as serial numbers: the writer's count wraps from
      // 0xFFFFFFFF to 0, and the slot written after the wrap is the newer.
      if (!best || static_cast<std::int32_t>(read.sequence - best->sequence) > 0) {
        // Sequence 0 after 0xFFFFFFFF gets here, since the difference wraps to 1. Equal numbers
        // differ by 0 and leave slot 0 chosen.
        best = std::move(read);
        bestSlot = slot;
      }
      continue;
    }
    // Noted even when the other slot is good, because the next Write then targets this one.
    damaged_[static_cast<std::size_t>(slot)] = true;
    const auto time = files_->LastWriteTime(path).value_or(std::filesystem::file_time_type::min());
    // Of two damaged slots, the one written later gives the returned status; an unreadable time
    // counts as the oldest.
    if (!damaged || time > damagedTime) {
      damaged = std::move(read);
      damagedTime = time;
    }
  }
  if (best) {
    currentSlot = bestSlot;
    sequence = best->sequence;
    return std::move(*best);
  }
  if (damaged) return std::move(*damaged);
  return result;
}

// Reports nothing back, as Write goes on either way. When the move fails the flag stays set, so if
// the write fails too, the next one tries the move again.
void SaveStore::KeepDamagedSlot(int slot) {
  if (!damaged_[static_cast<std::size_t>(slot)]) return;
  const std::filesystem::path path = SlotPath(slot);
  // A name no earlier damaged copy holds: a rename would replace that copy.
  std::filesystem::path kept = path;
  kept += ".damaged";
  // Tries .damaged, then .damaged.2 up to .damaged.20, and stops at the first free name or with
  // the last one in `kept`.
  for (int n = 2; n <= kMaxDamagedCopies && files_->Exists(kept); ++n) {
    kept = path;
    kept += fmt::format(".damaged.{}", n);
  }
  // Every name is held: the earlier copies stay as they are and the new save
  // goes over the damaged slot, as a save must still be made.
  if (files_->Exists(kept)) {
    LogWarn("save: {} could not be loaded and is not kept: {} damaged copies are kept already", PathUtf8(path),
            kMaxDamagedCopies);
    return;
  }
  // Moved aside, not copied: the damaged file may be of any size (or not a
  // file at all), and a rename costs the same for each.
  if (files_->Rename(path, kept) == 0) {
    LogInfo("save: {} could not be loaded; kept as {} before it is overwritten", PathUtf8(path), PathUtf8(kept));
    damaged_[static_cast<std::size_t>(slot)] = false;
  } else {
    // Copied at once, since the calls made for the log line may change errno.
    const int error = errno;
    LogWarn("save: {} could not be loaded and cannot be kept as {}: {}", PathUtf8(path), PathUtf8(kept),
            std::generic_category().message(error));
  }
}

bool SaveStore::Write(const SaveData& data) {
  if (folder.empty()) return false;
  SaveFailPlan& plan = failPlan_ != nullptr ? *failPlan_ : ProcessSaveFail();
  // A forced failure uses up one count and returns before a file is touched, leaving sequence and
  // currentSlot alone.
  if (plan.count > 0) {
    --plan.count;
    lastError = plan.kind;
    LogInfo("save: write failed ({}, forced by HV_SAVE_FAIL)", plan.kind == SaveError::NoSpace ? "no space" : "error");
    return false;
  }

  // The member itself advances only on success, so a failed write is retried with the same number
  // into the same slot.
  const std::array<std::uint8_t, kSlotBytes> bytes = EncodeSlot(data, sequence + 1);
  files_->CreateFolders(folder);
  const int slot = 1 - currentSlot;
  KeepDamagedSlot(slot);
  const std::filesystem::path path = SlotPath(slot);
  std::filesystem::path temp = path;
  // Beside the slot, so that the final rename stays within one file system and can replace the
  // file in one step.
  temp += ".tmp";
  const DurableWriteResult written = WriteFileDurably(path, temp, bytes, {0644, false}, *files_);
  std::string_view outcome;
  if (written.ok) {
    // The next write now goes to the other slot: a new store writes slot 0 as 1, slot 1 as 2, slot
    // 0 as 3.
    ++sequence;
    currentSlot = slot;
    lastError = SaveError::None;
    damaged_[static_cast<std::size_t>(slot)] = false;
  } else {
    // When the free space is unknown, the error is the general Failed.
    const std::optional<std::uintmax_t> space = files_->SpaceAvailable(folder);
    lastError = space && *space < kLowSpace ? SaveError::NoSpace : SaveError::Failed;
    outcome = "FAILED";
    LogWarn("save: cannot write {} ({} failed: {})", PathUtf8(path), written.step,
            std::generic_category().message(written.error));
  }
  LogInfo("save: slot {} written (floor {}, cleared {}{}{}{}{}, photo {:#x}, game+ {} finishes {}) {}", currentSlot,
          data.floor, data.cleared[0], data.cleared[1], data.cleared[2], data.cleared[3], data.cleared[4],
          data.photoBits, data.finished ? 1 : 0, data.finishes, outcome);
  return written.ok;
}

bool SaveStore::Reset() {
  if (folder.empty()) return false;
  // Both slots go or neither: slot 0 is moved aside first and comes back
  // when slot 1 cannot be removed, so a failed reset keeps every save.
  const std::filesystem::path first = SlotPath(0);
  std::filesystem::path aside = first;
  aside += ".reset";
  // Stays false when slot 0 does not exist (ENOENT), so there is nothing to put back or remove
  // later.
  bool movedAside = false;
  if (files_->Rename(first, aside) == 0) {
    movedAside = true;
  } else if (const int error = errno; error != ENOENT) {
    LogWarn("save: cannot reset {}: {}", PathUtf8(first), std::generic_category().message(error));
    return false;
  }
  const std::filesystem::path second = SlotPath(1);
  std::error_code ec;
  if (!files_->Remove(second, ec)) {
    LogWarn("save: cannot reset {}: {}", PathUtf8(second), ec.message());
    if (movedAside && files_->Rename(aside, first) != 0) {
      const int error = errno;
      LogWarn("save: cannot put {} back from {}: {}", PathUtf8(first), PathUtf8(aside),
              std::generic_category().message(error));
    }
    return false;
  }
  // Both slot names are free now: the reset has happened even if the moved
  // copy stays behind (no load reads it; the next reset replaces it).
  if (movedAside && !files_->Remove(aside, ec)) {
    LogWarn("save: cannot remove {}: {}", PathUtf8(aside), ec.message());
  }
  folder.clear();
  sequence = 0;
  currentSlot = 1;
  damaged_ = {false, false};
  return true;
}

}  // namespace hv::game
