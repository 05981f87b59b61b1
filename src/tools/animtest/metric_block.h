// The bookkeeping every comparison of the animation self-test shares: one
// metric's checks, their largest difference and the first failure's text,
// and the result line of a test made of such metrics.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace hv::animtest {

struct MetricBlock {
  std::uint64_t count = 0;
  std::uint64_t failed = 0;  // never more than count
  double largest = 0.0;      // largest difference of the tolerance checks
  std::string firstFailure;  // empty until a check fails

  // One exact check.
  void Check(bool passed, std::string_view label) {
    CheckWith(passed, [&] { return std::string(label); });
  }
  // One failed check for something that could not be compared at all.
  void Fail(std::string_view label) { Check(false, label); }

  // One tolerance check: fails when |mine - ref| exceeds |ref| x 2.4e-7 plus
  // the tolerance, and when mine is not a number but ref is (a reference
  // "nan" never fails). The text kept is "{label} mine {:.6f} ref {:.6f}".
  void Near(double mine, double ref, double tolerance, std::string_view label) {
    NearWith(mine, ref, tolerance, [&] { return std::string(label); });
  }

  // The same with the label made only when the text is kept: the checks run
  // by the million and nearly all pass.
  template <class MakeLabel>
  void CheckWith(bool passed, MakeLabel&& makeLabel) {
    ++count;
    if (passed) return;
    ++failed;
    if (firstFailure.empty()) firstFailure = makeLabel();
  }
  template <class MakeLabel>
  void NearWith(double mine, double ref, double tolerance, MakeLabel&& makeLabel) {
    ++count;
    const double d = std::fabs(mine - ref);
    if (d > largest) largest = d;
    // A NaN difference passes the bound; a NaN of the program's own against
    // a number must not.
    const bool nanMine = std::isnan(mine) && !std::isnan(ref);
    if (!nanMine && !(d > std::fabs(ref) * 2.4e-7 + tolerance)) return;
    ++failed;
    if (firstFailure.empty()) firstFailure = NearText(makeLabel(), mine, ref);
  }

 private:
  static std::string NearText(const std::string& label, double mine, double ref);
};

// A metric as reported: its name and the block of a test's result record.
struct NamedMetric {
  std::string name;
  const MetricBlock* block = nullptr;
};

// Logs "anim test: {name:<28}" with " {metric} {passed}/{count} max {:.2e}"
// per metric, ending in "  FAIL" when a metric failed, then one warn line
// "anim test:   {metric} first failure: {text}" per failed metric. True when
// no metric failed.
bool ReportTest(std::string_view name, std::span<const NamedMetric> metrics);

}  // namespace hv::animtest
