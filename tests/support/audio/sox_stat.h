// Measures a sound file with sox's "stat" effect on its first channel
// (`sox [format options] file -n remix 1 stat`): an outside reference for the
// levels and frequencies of the sound engine's renders.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace hv::test::audio {

struct SoxStats {
  bool ok = false;
  std::string error;  // sox's output when it failed or gave no figures
  double rms = 0.0;
  double maximum = 0.0;
  double minimum = 0.0;
  double roughFrequency = 0.0;
};

inline constexpr const char* kSoxProgram = "/usr/bin/sox";

// `formatArgs` go before the file name (for raw input: "-t", "f32", ...),
// `effects` between "remix 1" and "stat".
SoxStats SoxStat(const std::filesystem::path& file, const std::vector<std::string>& formatArgs = {},
                 const std::vector<std::string>& effects = {});

// sox's count of the samples of every channel that clip when `file` is
// written as 16-bit PCM without dither (`sox -V2 file -D -b 16 -t wav
// /dev/null`, its "output clipped N samples" warning; none is 0), once as
// it is and once turned over (`vol -1`), so that samples at or past full
// scale count on either side; -1 when sox fails, with its output in
// `error`.
long SoxClippedSamples(const std::filesystem::path& file, std::string* error = nullptr);

}  // namespace hv::test::audio
