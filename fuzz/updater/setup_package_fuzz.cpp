// A downloaded setup program: the input is the whole file. It is read twice,
// from memory and as a file through the mapping, and both must agree.
// Besides not crashing, a payload that is found lies inside the file in
// front of its locator, is at least 12 bytes long and begins "HVSETUP1",
// and a file without the ELF magic is never taken.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>

#include "updater/setup/setup_package.h"
#include "fuzz_support.h"

using hv::fuzz::Check;

namespace {

const std::filesystem::path& InputFile() {
  static const std::filesystem::path file = [] {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("hv-setup-package-fuzz-" + std::to_string(::getpid()));
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove(InputFile(), ec);
    });
    return path;
  }();
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> program(data, size);
  std::string fromMemory;
  std::size_t offset = 0;
  try {
    const std::span<const std::uint8_t> payload = hv::setup::LocatePayload(program);
    Check(size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0);
    Check(payload.data() >= data && payload.data() + payload.size() + 16 <= data + size);
    Check(payload.size() >= hv::setup::kMinPayloadSize && std::memcmp(payload.data(), "HVSETUP1", 8) == 0);
    offset = static_cast<std::size_t>(payload.data() - data);
    fromMemory = "payload " + std::to_string(offset) + " " + std::to_string(payload.size());
  } catch (const std::runtime_error& e) {
    fromMemory = e.what();
  }

  std::FILE* out = std::fopen(InputFile().c_str(), "wb");
  if (out == nullptr) std::abort();
  if (size > 0) std::fwrite(data, 1, size, out);
  std::fclose(out);
  std::string fromFile;
  hv::setup::win_updater::PackageView view;
  try {
    const hv::setup::PackagePayload payload = hv::setup::OpenSetupPackage(view, InputFile());
    Check(std::memcmp(payload.bytes, data + offset, payload.size) == 0);
    fromFile = "payload " + std::to_string(offset) + " " + std::to_string(payload.size);
  } catch (const std::runtime_error& e) {
    fromFile = e.what();
  }
  hv::setup::win_updater::ClosePackage(view);
  Check(fromMemory == fromFile);
  return 0;
}
