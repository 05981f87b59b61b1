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

}  // namespace hv::test::audio
