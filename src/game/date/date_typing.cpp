/*
 * Steps through text by lead byte, to count characters or to swap some for symbols in a repeatable
 * pattern.
 */
#include "game/date/date_typing.h"

#include <cmath>
#include <random>

namespace hv::game {

int Utf8SequenceLength(std::string_view text, std::size_t index) {
  if (index >= text.size()) return 1;
  const auto lead = static_cast<std::uint8_t>(text[index]);
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  return 4;
}

std::uint64_t CountUtf8Chars(std::string_view text) {
  std::uint64_t count = 0;
  // Each step is at least 1, so the loop ends. "aé" is 3 bytes, stepped as 1 + 2, and counts 2.
  for (std::size_t i = 0; i < text.size(); i += static_cast<std::size_t>(Utf8SequenceLength(text, i))) ++count;
  return count;
}

std::string GlitchTextAt(std::string_view text, float amount, float totalSeconds) {
  // Written as a negation so that a NaN amount also returns the plain text.
  if (!(amount > 0.0f)) return std::string(text);
  // The tenth of a second as an integer; a time too large for 64 bits (or
  // not a number) takes tenth 0 rather than an undefined conversion.
  const float tenths = std::trunc(totalSeconds * 10.0f);
  const std::int64_t tenth =
      std::isfinite(tenths) && std::fabs(tenths) < 9.0e18f ? static_cast<std::int64_t>(tenths) : 0;
  // Unsigned arithmetic lets negative or huge tenths wrap without overflow. 1.25 s is tenth 12 and
  // seeds 12 x 7919 + 17 = 95045.
  std::mt19937 random(static_cast<std::uint32_t>(static_cast<std::uint64_t>(tenth) * 7919u + 17u));
  const float chance = 0.16f * amount;
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = static_cast<std::size_t>(Utf8SequenceLength(text, i));
    // Blanks take no draw, while a replaced character takes a second one for its symbol, so each
    // outcome shifts the draws after it.
    if (text[i] == ' ') {
      out.push_back(' ');
    } else if (chance > std::generate_canonical<float, 24>(random)) {
      // One symbol stands for the whole sequence, so CountUtf8Chars gives the same for the copy as
      // for the text.
      out.push_back(kGlitchSymbols[random() % kGlitchSymbols.size()]);
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace hv::game
