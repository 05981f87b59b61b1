/*
 * Builds shell command lines and runs them with std::system, taking a status of 0 as success.
 */
#include "support/speech_runtime/spoken_words.h"

#include <cstdlib>
#include <string>

namespace hv::test {

bool HaveSpeechTools() {
  return std::system("command -v espeak-ng >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") == 0;
}

bool MakeSpokenWords(const std::filesystem::path& folder) {
  // The && chain stops at the first failure, so 0 means that each step succeeded. The *_raw.wav
  // files stay in the folder.
  const std::string make = "cd '" + folder.string() +
                           "' && espeak-ng -w jack_raw.wav jack && espeak-ng -w hello_raw.wav 'hello there'"
                           " && sox jack_raw.wav -r 16000 -c 1 -b 16 jack.wav"
                           " && sox hello_raw.wav -r 16000 -c 1 -b 16 hello.wav"
                           " && sox -n -r 16000 -c 1 -b 16 quiet.wav synth 1.5 whitenoise vol 0.002";
  return std::system(make.c_str()) == 0;
}

}  // namespace hv::test
