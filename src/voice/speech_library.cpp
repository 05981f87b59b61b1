#include "voice/speech_library.h"

#include <link.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace hv {

std::string SpeechLibraryFileName(std::string_view name) {
  std::string file(kSpeechLibraryPrefix);
  file += name;
  file += kSpeechLibraryExtension;
  return file;
}

LoadedModule LoadDllFrom(const std::filesystem::path& path, std::string& errorText) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;  // the loader then says it is no full path
  return LoadModuleByPath(absolute, errorText);
}

void StallLoaderLock(int ms) {
  // dl_iterate_phdr runs its callback with the loader's write lock held,
  // the lock a dlopen takes to link a new library in.
  ::dl_iterate_phdr(
      [](dl_phdr_info*, std::size_t, void* data) -> int {
        std::this_thread::sleep_for(std::chrono::milliseconds(*static_cast<int*>(data)));
        return 1;  // once is enough
      },
      &ms);
}

}  // namespace hv
