/*
 * Turns UTF-8 bytes into code points in one forward pass, folding curly quotes to plain ones after
 * each sequence is assembled.
 */
#include "formats/text/utf8_text.h"

namespace hv::ui {

std::vector<std::uint32_t> DecodeUtf8(std::string_view text) {
  std::vector<std::uint32_t> out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const std::uint32_t lead = static_cast<unsigned char>(text[i++]);
    std::uint32_t code = lead;
    int more = 0;
    if (lead >= 0xF0) {
      code = lead & 0x07;
      more = 3;
    } else if (lead >= 0xE0) {
      code = lead & 0x0F;
      more = 2;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F;
      more = 1;
    }
    // Bytes E2 80 99 start with code 2, grow to 0x80, then 0x2019, which becomes a plain
    // apostrophe below.
    for (; more > 0 && i < text.size(); --more) code = (code << 6) | (static_cast<unsigned char>(text[i++]) & 0x3Fu);
    if (code == 0x2018 || code == 0x2019) code = '\'';
    if (code == 0x201C || code == 0x201D) code = '"';
    out.push_back(code);
  }
  return out;
}

}  // namespace hv::ui
