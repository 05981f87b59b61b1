// The benchmarks' main: runs them as the library's own main does, and ends
// with status 1 when any run reported an error (SkipWithError: a wrong
// result, a check that failed), so a script or a person running a benchmark
// sees the failure in its status and not only in a line of its output.
#include <benchmark/benchmark.h>

#include <memory>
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  std::unique_ptr<benchmark::BenchmarkReporter> display(benchmark::CreateDefaultDisplayReporter());
  ErrorNotingReporter reporter(display.get());
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.errored() ? 1 : 0;
}
