// Fuzzes the two texts the voice recogniser reads from outside: the
// HV_VOICE_TUNE pairs and the speech library's transcripts. Besides not
// crashing (no value may make a count undefined), the counts keep their
// floor of one chunk, normalised text holds only lower-case letters, digits
// and blanks, and a text accepted under a small word limit is accepted under
// a larger one.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "voice/voice_tuning.h"
#include "voice/word_decision.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  hv::VoiceTuning tuning;
  hv::ApplyVoiceTuneText(tuning, text);
  if (hv::StartChunks(tuning) < 1 || hv::EndChunks(tuning) < 1 || hv::MinSpeechChunks(tuning) < 1) std::abort();
  (void)hv::WaitingBufferSamples(tuning);
  (void)hv::MaxSegmentSamples(tuning);

  for (const char c : hv::NormalizeWords(text)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ')) std::abort();
  }
  std::int32_t few = -1;
  std::int32_t many = -1;
  const bool underThree = hv::AcceptsWord(text, 3, few);
  const bool underTwelve = hv::AcceptsWord(text, 12, many);
  if (few < 0 || few != many || (underThree && !underTwelve)) std::abort();
  return 0;
}
