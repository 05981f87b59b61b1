/*
 * Runs sox as a child program and picks figures out of its error output. SoxStat reads one report
 * label by label through Figure, while SoxClippedSamples runs sox twice and adds up the counts in
 * its warnings. Both run in the measured file's folder and take a non-zero exit code as failure.
 */
#include "support/audio/sox_stat.h"

#include <cstdlib>
#include <string_view>

#include "support/common/scratch.h"

namespace hv::test::audio {
namespace {

// The number after `label` in sox's report, or false.
bool Figure(const std::string& text, std::string_view label, double& out) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return false;
  const std::size_t colon = text.find(':', at);
  if (colon == std::string::npos) return false;
  char* end = nullptr;
  out = std::strtod(text.c_str() + colon + 1, &end);
  // strtod leaves `end` at its starting point when it finds no number, which tells a missing
  // figure from a real 0.
  return end != text.c_str() + colon + 1;
}

}  // namespace

SoxStats SoxStat(const std::filesystem::path& file, const std::vector<std::string>& formatArgs,
                 const std::vector<std::string>& effects) {
  SoxStats stats;
  std::vector<std::string> args = formatArgs;
  args.push_back(file.string());
  for (const char* a : {"-n", "remix", "1"}) args.emplace_back(a);
  args.insert(args.end(), effects.begin(), effects.end());
  args.emplace_back("stat");
  hv::test::RunOptions options;
  options.workDir = file.parent_path();
  options.program = kSoxProgram;
  const hv::test::RunResult run = hv::test::RunProgram(args, options);
  stats.error = run.err;
  // The runs of spaces are part of the labels and must match sox's report. The chain stops at the
  // first figure not found, so the later fields keep 0.
  stats.ok = run.exitCode == 0 && Figure(run.err, "RMS     amplitude", stats.rms) &&
             Figure(run.err, "Maximum amplitude", stats.maximum) && Figure(run.err, "Minimum amplitude", stats.minimum) &&
             Figure(run.err, "Rough   frequency", stats.roughFrequency);
  return stats;
}

long SoxClippedSamples(const std::filesystem::path& file, std::string* error) {
  long total = 0;
  // 16-bit PCM reaches down to -32768 but up only to 32767, so a sample at exactly -1.0 fits as it
  // is and needs the turned-over pass to show.
  for (const bool turned : {false, true}) {
    std::vector<std::string> args = {"-V2", file.string(), "-D", "-b", "16", "-t", "wav", "/dev/null"};
    if (turned) args.insert(args.end(), {"vol", "-1"});
    hv::test::RunOptions options;
    options.workDir = file.parent_path();
    options.program = kSoxProgram;
    const hv::test::RunResult run = hv::test::RunProgram(args, options);
    if (run.exitCode != 0) {
      if (error != nullptr) *error = run.err;
      return -1;
    }
    // "sox WARN sox: `/dev/null' output clipped 6953 samples; decrease volume?"
    // (vol's own warning for the samples it turned over counts them again).
    static constexpr std::string_view kClipped = "output clipped ";
    // The search resumes after each hit, so several warnings in one run add up.
    for (std::size_t at = run.err.find(kClipped); at != std::string::npos; at = run.err.find(kClipped, at + 1))
      total += std::strtol(run.err.c_str() + at + kClipped.size(), nullptr, 10);
  }
  return total;
}

}  // namespace hv::test::audio
