// Texts that the updater shows. The updater's texts are UTF-8 throughout, as
// are the texts of its windows and boxes; Utf8ToWide (named after the
// conversion every shown text goes through) makes sure that what is shown is
// valid UTF-8, whatever bytes a path or a server's answer brought in.
#pragma once

#include <string>
#include <string_view>

namespace hv::setup {

// The text with every ill-formed sequence replaced by U+FFFD, one per
// maximal ill-formed part (Unicode's recommended practice): a lone
// continuation byte, a truncated sequence, an overlong form, a surrogate or a
// value above U+10FFFF. Valid text comes back unchanged; empty gives empty.
std::string Utf8ToWide(std::string_view text);

}  // namespace hv::setup
