// The benchmarks' main: runs them as the library's own main does, and ends
// with status 1 when any run reported an error (SkipWithError: a wrong
// result, a check that failed), so a script or a person running a benchmark
// sees the failure in its status and not only in a line of its output. It
// also ends with 1 when the filter picked no benchmark to run (a mistyped or
// stale --benchmark_filter), unless it was only asked to list them.
//
// The library's aggregates-only options (--benchmark_display_aggregates_only,
// --benchmark_report_aggregates_only and their environment forms) would keep
// a repetition's error from every reporter, so this main takes them out and
// does their filtering itself, after the errors were noted: what is shown
// (or written to --benchmark_out) is a benchmark's aggregates and, of its
// repetitions, those with an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Run = benchmark::BenchmarkReporter::Run;

// Passes everything on to `next` and notes whether any run it was given had
// an error.
class ErrorNotingReporter final : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorNotingReporter(benchmark::BenchmarkReporter* next) : next_(next) {}

  bool ReportContext(const Context& context) override { return next_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) errored_ = true;
    }
    next_->ReportRuns(runs);
  }
  void Finalize() override { next_->Finalize(); }

  bool errored() const { return errored_; }

 private:
  benchmark::BenchmarkReporter* next_;
  bool errored_ = false;
};

bool AreAggregates(const std::vector<Run>& runs) {
  return !runs.empty() && std::all_of(runs.begin(), runs.end(),
                                      [](const Run& run) { return run.run_type == Run::RT_Aggregate; });
}

// The aggregates-only filter: the library reports a benchmark's repetitions
// and then, when it made any, their aggregates. The repetitions are held
// until it is known whether aggregates follow: if they do, only the errored
// repetitions go on before them; if not, all of them go on (as the library
// shows every run of a benchmark that has no aggregates).
class AggregatesOnlyReporter final : public benchmark::BenchmarkReporter {
 public:
  explicit AggregatesOnlyReporter(benchmark::BenchmarkReporter* next) : next_(next) {}

  bool ReportContext(const Context& context) override {
    // The library gives a file reporter its streams; they are this one's.
    next_->SetOutputStream(&GetOutputStream());
    next_->SetErrorStream(&GetErrorStream());
    return next_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    if (!AreAggregates(runs)) {
      PassHeld();
      held_ = runs;
      return;
    }
    std::vector<Run> errored;
    std::copy_if(held_.begin(), held_.end(), std::back_inserter(errored),
                 [](const Run& run) { return run.error_occurred; });
    held_.clear();
    if (!errored.empty()) next_->ReportRuns(errored);
    next_->ReportRuns(runs);
  }
  void Finalize() override {
    PassHeld();
    next_->Finalize();
  }

 private:
  void PassHeld() {
    if (!held_.empty()) next_->ReportRuns(held_);
    held_.clear();
  }

  benchmark::BenchmarkReporter* next_;
  std::vector<Run> held_;
};

// An argument's value for the flag `name`: what follows "--name=", or "" for
// a bare "--name" when `bare` is allowed (boolean flags); none otherwise.
std::optional<std::string> FlagValue(const char* arg, const std::string& name, bool bare) {
  const std::string flag = "--" + name;
  if (std::strncmp(arg, flag.c_str(), flag.size()) != 0) return std::nullopt;
  const char* rest = arg + flag.size();
  if (*rest == '\0' && bare) return std::string();
  if (*rest == '=') return std::string(rest + 1);
  return std::nullopt;
}

// A flag's value as the library takes it: the last one on the command line,
// else the environment's variable of the name in capitals
// (BENCHMARK_LIST_TESTS), else none.
std::optional<std::string> Flag(int argc, char** argv, const std::string& name, bool boolean) {
  std::optional<std::string> value;
  for (int i = 1; i < argc; ++i) {
    if (auto v = FlagValue(argv[i], name, boolean)) value = v;
  }
  if (value) return value;
  std::string env;
  for (char c : name) env += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (const char* fromEnv = std::getenv(env.c_str())) return std::string(fromEnv);
  return std::nullopt;
}

// A boolean flag's value as the library reads it: true unless it is one of
// its false words (0, f, n, false, no, off, any case); empty means true.
bool Truthy(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return !(value == "0" || value == "f" || value == "n" || value == "false" || value == "no" || value == "off");
}

bool BoolFlag(int argc, char** argv, const std::string& name) {
  const std::optional<std::string> value = Flag(argc, argv, name, true);
  return value && Truthy(*value);
}

// The reporter the library would make for --benchmark_out_format (checked
// by Initialize: json, csv or console).
std::unique_ptr<benchmark::BenchmarkReporter> FileReporter(const std::string& format) {
  if (format == "csv") {
    // The library marks its CSV reporter deprecated but still makes it for
    // --benchmark_out_format=csv; this makes the same one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  }
  if (format == "console") return std::make_unique<benchmark::ConsoleReporter>(benchmark::ConsoleReporter::OO_None);
  return std::make_unique<benchmark::JSONReporter>();
}

}  // namespace

int main(int argc, char** argv) {
  // Read before Initialize, which takes the flags it knows out of argv.
  const bool listOnly = BoolFlag(argc, argv, "benchmark_list_tests");
  const bool reportAggregatesOnly = BoolFlag(argc, argv, "benchmark_report_aggregates_only");
  const bool displayAggregatesOnly = reportAggregatesOnly || BoolFlag(argc, argv, "benchmark_display_aggregates_only");
  const std::string out = Flag(argc, argv, "benchmark_out", false).value_or("");
  const std::string outFormat = Flag(argc, argv, "benchmark_out_format", false).value_or("json");

  // The library sees the aggregates-only options off (its environment forms
  // are overridden by the command line), and every run reaches the reporters.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (i > 0 && (FlagValue(argv[i], "benchmark_report_aggregates_only", true) ||
                  FlagValue(argv[i], "benchmark_display_aggregates_only", true))) {
      continue;
    }
    args.push_back(argv[i]);
  }
  std::string displayOff = "--benchmark_display_aggregates_only=false";
  std::string reportOff = "--benchmark_report_aggregates_only=false";
  args.push_back(displayOff.data());
  args.push_back(reportOff.data());
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
  std::optional<AggregatesOnlyReporter> displayFilter;
  if (displayAggregatesOnly) displayFilter.emplace(display.get());
  ErrorNotingReporter reporter(displayFilter ? static_cast<benchmark::BenchmarkReporter*>(&*displayFilter)
                                             : display.get());
  // Without the aggregates-only option (or without a file) the library makes
  // the file's reporter itself.
  std::unique_ptr<benchmark::BenchmarkReporter> file;
  std::optional<AggregatesOnlyReporter> fileFilter;
  if (reportAggregatesOnly && !out.empty()) {
    file = FileReporter(outFormat);
    fileFilter.emplace(file.get());
  }
  const std::size_t ran = fileFilter ? benchmark::RunSpecifiedBenchmarks(&reporter, &*fileFilter)
                                     : benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (ran == 0 && !listOnly) return 1;
  return reporter.errored() ? 1 : 0;
}
