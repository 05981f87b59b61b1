// Numbers from environment variables, read the way the C runtime's atoi
// reads them but without its undefined behaviour on overflow.
#pragma once

namespace hv {

// Leading whitespace, an optional sign and the decimal digits that follow;
// 0 when there are none or the text is null; clamped to the long long range.
long long DecimalPrefixValue(const char* text);

}  // namespace hv
