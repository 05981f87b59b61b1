// The benchmarks' main: runs them as the library's own main does, and ends
// with status 1 when any run reported an error (SkipWithError: a wrong
// result, a check that failed), so a script or a person running a benchmark
// sees the failure in its status and not only in a line of its output. It
// also ends with 1 when the filter picked no benchmark to run (a mistyped or
// stale --benchmark_filter), unless it was only asked to list them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Passes everything to the reporter the command line chose and notes
// whether any run it was given had an error.
class ErrorNotingReporter final : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorNotingReporter(benchmark::BenchmarkReporter* display) : display_(display) {}

  bool ReportContext(const Context& context) override { return display_->ReportContext(context); }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) errored_ = true;
    }
    display_->ReportRuns(runs);
  }
  void Finalize() override { display_->Finalize(); }

  bool errored() const { return errored_; }

 private:
  benchmark::BenchmarkReporter* display_;
  bool errored_ = false;
};

// A boolean flag's value as the library reads it: "true" unless it is one of
// its false words (0, f, n, false, no, off, any case); empty means true.
bool Truthy(std::string value) {
  std::transform(value.begin(), value.end(), value.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return !(value == "0" || value == "f" || value == "n" || value == "false" || value == "no" || value == "off");
}

// Whether the boolean flag `name` is on: the last --name or --name=<value> on
// the command line, else the environment's variable of the name in capitals
// (BENCHMARK_LIST_TESTS), else false.
bool BoolFlag(int argc, char** argv, const char* name) {
  const std::string flag = std::string("--") + name;
  bool found = false, value = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strncmp(arg, flag.c_str(), flag.size()) != 0) continue;
    const char* rest = arg + flag.size();
    if (*rest == '\0') {
      found = value = true;
    } else if (*rest == '=') {
      found = true;
      value = Truthy(rest + 1);
    }
  }
  if (found) return value;
  std::string env;
  for (const char* c = name; *c; ++c) env += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  const char* fromEnv = std::getenv(env.c_str());
  return fromEnv != nullptr && Truthy(fromEnv);
}

}  // namespace

int main(int argc, char** argv) {
  // Read before Initialize, which takes the flags it knows out of argv.
  const bool listOnly = BoolFlag(argc, argv, "benchmark_list_tests");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
  ErrorNotingReporter reporter(display.get());
  const std::size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (ran == 0 && !listOnly) return 1;
  return reporter.errored() ? 1 : 0;
}
