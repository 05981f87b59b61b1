#include "update/journal/update_log.h"

#include <array>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/files.h"

namespace hv::update {

namespace fs = std::filesystem;

void AppendUpdateLog(const fs::path& installFolder, std::string_view text) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (::localtime_r(&now, &local) == nullptr) local = std::tm{};
  AppendUpdateLog(installFolder, text, local);
}

void AppendUpdateLog(const fs::path& installFolder, std::string_view text, const std::tm& localTime) {
  const fs::path data = installFolder / "data";
  std::error_code ec;
  if (!fs::is_directory(fs::status(data, ec)) || ec || IsLinkOrJunction(data)) return;
  const fs::path log = data / kUpdateLogName;
  // A link or anything but a regular file in the log's place is left alone:
  // the updater may run with more rights than whoever put it there.
  const fs::file_status own = fs::symlink_status(log, ec);
  if (!ec && fs::exists(own) && !fs::is_regular_file(own)) return;

  std::array<char, 32> stamp{};
  const std::size_t stampLength = std::strftime(stamp.data(), stamp.size(), "%Y-%m-%d %H:%M:%S ", &localTime);
  std::string line(stamp.data(), stampLength);
  line.append(text);
  line.push_back('\n');

  std::FILE* file = OpenCFile(log, "ab");
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fclose(file);
}

}  // namespace hv::update
