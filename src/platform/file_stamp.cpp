/*
 * Turns the result of stat or fstat into a FileStamp through one shared conversion, so a stamp
 * taken by path and one taken from an open descriptor compare equal while both name the same
 * unchanged file.
 */
#include "platform/file_stamp.h"

#include <sys/stat.h>

namespace hv {
namespace {

FileStamp StampOfStat(const struct stat& info) {
  FileStamp stamp;
  stamp.present = true;
  stamp.device = static_cast<std::uint64_t>(info.st_dev);
  stamp.inode = static_cast<std::uint64_t>(info.st_ino);
  stamp.size = static_cast<std::int64_t>(info.st_size);
  // Seconds are widened to 64 bits before the multiplication: 2 s and 5 ns give 2,000,000,005.
  stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

FileStamp StampFile(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return StampOfStat(info);
}

FileStamp StampOpenFile(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  return StampOfStat(info);
}

}  // namespace hv
