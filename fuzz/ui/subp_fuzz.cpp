// Fuzz target: subtitle file parsing with label tables. The first byte picks
// where the input splits: the subp file before, a SAL3 label table after.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ui/subtitles/subtitle_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t split = std::min<std::size_t>(size - 1, static_cast<std::size_t>(data[0]) * 4);
  const std::span<const std::uint8_t> subp(data + 1, split);
  std::vector<std::vector<std::uint8_t>> labels;
  if (split + 1 < size) labels.emplace_back(data + 1 + split, data + size);
  hv::SubtitleTable table;
  std::string error;
  const bool ok = table.Parse(subp, labels, &error);
  if (!ok && error.empty()) __builtin_trap();
  std::size_t sink = 0;
  for (const hv::SubtitleTable::Entry& entry : table.entries) {
    if (!table.Find(entry.id)) __builtin_trap();
    for (const auto& line : entry.lines) sink += line.text.size();
  }
  sink += table.SoundName("key").size();
  volatile std::size_t keep = sink;
  (void)keep;
  return 0;
}
