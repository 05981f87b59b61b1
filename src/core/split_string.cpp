/*
 * Scans a text once, front to back, collecting views without copying characters.
 */
#include "core/split_string.h"

namespace hv {

std::vector<std::string_view> SplitString(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) {
      out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    // With "a," this gives 2, the size, so the loop ends.
    start = end + 1;
  }
  return out;
}

}  // namespace hv
