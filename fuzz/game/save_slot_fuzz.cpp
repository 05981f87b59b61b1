// Fuzz target: one save slot file read and checked as the store reads it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "game/save/save_store.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("hv_save_slot_fuzz_" + std::to_string(::getpid()));
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const hv::game::SaveLoadResult result = hv::game::ReadSlotHeader(path);
  if (result.status == hv::game::SaveStatus::Ok) {
    // What decodes must encode to a record that decodes the same; a write
    // stores each cleared flag as 0 or 1.
    hv::game::SaveData expected = *result.data;
    for (std::uint8_t& flag : expected.cleared) flag = flag != 0 ? 1 : 0;
    const auto again = hv::game::DecodeSlot(hv::game::EncodeSlot(expected, result.sequence), "again");
    if (again.status != hv::game::SaveStatus::Ok || !(*again.data == expected)) __builtin_trap();
  }
  return 0;
}
