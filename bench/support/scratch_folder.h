// The folder a benchmark writes its files into.
#pragma once

#include <filesystem>
#include <string_view>

namespace hv::bench {

// A fresh folder of the benchmark's own, "<name>-XXXXXX" (mkdtemp), in
// $TMPDIR when that names a folder the benchmark may write in, else in /tmp;
// removed with everything in it when the object goes away. A run with TMPDIR
// pointing nowhere (a build machine's, say) still gets one. When none can be
// made the program ends at once with status 1 and says where it tried: its
// figures would time nothing.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view child) const { return path_ / child; }

 private:
  std::filesystem::path path_;
};

}  // namespace hv::bench
