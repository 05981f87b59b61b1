// Splitting text at a separator character.
#pragma once

#include <string_view>
#include <vector>

namespace hv {

// The pieces between separators: an empty text gives no pieces; a separator
// at the very end adds no empty piece (one in the middle does). The views
// point into `text`.
std::vector<std::string_view> SplitString(std::string_view text, char separator);

}  // namespace hv
