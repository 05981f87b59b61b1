/*
 * Formats the kept text of a failed tolerance check and turns a test's metrics into log lines and
 * one verdict.
 */
#include "tools/animtest/metric_block.h"

#include <iterator>

#include <fmt/format.h>

#include "core/log.h"

namespace hv::animtest {

std::string MetricBlock::NearText(const std::string& label, double mine, double ref) {
  return fmt::format("{} mine {:.6f} ref {:.6f}", label, mine, ref);
}

bool ReportTest(std::string_view name, std::span<const NamedMetric> metrics) {
  fmt::memory_buffer line;
  fmt::format_to(std::back_inserter(line), "anim test: {:<28}", name);
  bool passed = true;
  for (const NamedMetric& metric : metrics) {
    const MetricBlock& block = *metric.block;
    // Shows passes, not failures: 3 failed of 120 prints 117/120. A metric without checks prints
    // 0/0 and does not fail the test.
    fmt::format_to(std::back_inserter(line), " {} {}/{} max {:.2e}", metric.name, block.count - block.failed,
                   block.count, block.largest);
    if (block.failed != 0) passed = false;
  }
  LogInfo("{}{}", std::string_view(line.data(), line.size()), passed ? "" : "  FAIL");
  // A second pass, so that the failure texts follow the complete result line.
  for (const NamedMetric& metric : metrics) {
    if (metric.block->failed != 0) {
      LogWarn("anim test:   {} first failure: {}", metric.name, metric.block->firstFailure);
    }
  }
  return passed;
}

}  // namespace hv::animtest
