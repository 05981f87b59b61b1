/*
 * Builds a subp image in one growing buffer. The header and the whole index are sized first, then
 * the loop appends one record at a time and fills in its index pair, so offsets are known without
 * a second pass.
 */
#include "support/ui/subp_writer.h"

namespace hv::test {

namespace {

void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  out[at] = static_cast<std::uint8_t>(v);
  out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
  PutU16(out, at, v & 0xFFFF);
  PutU16(out, at + 2, v >> 16);
}

}  // namespace

std::vector<std::uint8_t> WriteSubp(const std::vector<SubpRecord>& records) {
  std::vector<std::uint8_t> out(4 + 8 * records.size(), 0);
  PutU16(out, 2, static_cast<std::uint32_t>(records.size()));
  for (std::size_t i = 0; i < records.size(); ++i) {
    const SubpRecord& r = records[i];
    // Taken before the resize: the record starts at the current end, counted from the file's
    // start. With one record that is 12.
    const std::size_t at = out.size();
    PutU32(out, SubpIndexOffset(i), r.id);
    PutU32(out, SubpIndexOffset(i) + 4, static_cast<std::uint32_t>(at));
    // Two lines and five bytes of text take 12 + 8 + 5 = 25 bytes; no padding follows.
    out.resize(at + 12 + 4 * r.lines.size() + r.text.size(), 0);
    out[at + 2] = static_cast<std::uint8_t>(r.lines.size());
    out[at + 3] = r.category;
    PutU16(out, at + 4, static_cast<std::uint32_t>(r.text.size()));
    PutU16(out, at + 8, r.character);
    out[at + 10] = r.range;
    for (std::size_t j = 0; j < r.lines.size(); ++j) {
      PutU16(out, at + 12 + 4 * j, r.lines[j].start);
      PutU16(out, at + 14 + 4 * j, r.lines[j].end);
    }
    std::copy(r.text.begin(), r.text.end(), out.begin() + static_cast<std::ptrdiff_t>(at + 12 + 4 * r.lines.size()));
  }
  return out;
}

}  // namespace hv::test
