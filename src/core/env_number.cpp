/*
 * Reads a decimal prefix by hand, stopping at the first character that is not a digit.
 */
#include "core/env_number.h"

#include <climits>

namespace hv {

long long DecimalPrefixValue(const char* text) {
  if (text == nullptr) return 0;
  const char* p = text;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Accumulate as a negative number, whose range is one larger.
  long long value = 0;
  bool clamped = false;
  for (; *p >= '0' && *p <= '9'; ++p) {
    const int digit = *p - '0';
    // Tested before multiplying, so nothing overflows: from -922337203685477580, digit 8 reaches
    // LLONG_MIN exactly and digit 9 clamps.
    if (value < (LLONG_MIN + digit) / 10) {
      clamped = true;
      value = LLONG_MIN;
      continue;
    }
    if (!clamped) value = value * 10 - digit;
  }
  if (negative) return value;
  return value == LLONG_MIN ? LLONG_MAX : -value;
}

}  // namespace hv
