#include "vfs/game_dir_record.h"

#include <cstdint>
#include <span>
#include <system_error>

#include "vfs/archive_source.h"

namespace hv {

namespace {

// A record is one path; anything longer is not one of ours.
constexpr std::uint64_t kMaxRecordBytes = 64 * 1024;

}  // namespace

std::optional<std::filesystem::path> ReadGameDirRecord(const std::filesystem::path& dataFolder) {
  auto source = ArchiveSource::OpenFile(dataFolder / kGameDirRecordName, nullptr);
  if (!source || source->Size() > kMaxRecordBytes) return std::nullopt;
  std::string text(source->Size(), '\0');
  if (!source->ReadAt(0, text.data(), text.size())) return std::nullopt;
  return GameDirRecordFromText(text);
}

std::optional<std::filesystem::path> GameDirRecordFromText(std::string_view text) {
  text = text.substr(0, text.find('\n'));
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

bool WriteGameDirRecord(const std::filesystem::path& dataFolder, const std::filesystem::path& gameFolder,
                        std::string* error, FileCalls& calls) {
  auto fail = [&](std::string why) {
    if (error) *error = std::move(why);
    return false;
  };
  std::error_code ec;
  std::filesystem::path folder = std::filesystem::absolute(gameFolder, ec);
  if (ec) folder = gameFolder;
  const std::u8string text = folder.lexically_normal().u8string() + u8"\n";
  // The reader takes the first line and drops a CR before its end (records
  // written by hand with CR LF), so neither may stand in the name itself.
  if (text.find(u8'\n') != text.size() - 1 || text.find(u8'\r') != std::u8string::npos) {
    return fail("a folder name with a line break cannot be recorded");
  }
  std::filesystem::create_directories(dataFolder, ec);
  const std::filesystem::path path = dataFolder / kGameDirRecordName;
  std::filesystem::path temp = path;
  temp += ".partial";
  // Flushed to disk before and after the rename: a power cut just after the
  // first start must not leave an empty record, which would ask for the game
  // folder again.
  const DurableWriteResult written =
      WriteFileDurably(path, temp, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                       {0666, false}, calls);
  if (written.ok) return true;
  const std::string reason = std::generic_category().message(written.error);
  if (written.step == "open") return fail("cannot create " + temp.string() + ": " + reason);
  if (written.step == "rename") return fail("cannot replace " + path.string() + ": " + reason);
  return fail("cannot write " + temp.string() + ": " + reason);
}

}  // namespace hv
