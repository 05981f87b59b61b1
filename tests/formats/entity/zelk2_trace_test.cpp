// The data trace of entity property lookups. The trace is switched on once
// per process, so the check runs in a fresh child process of this test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/entity/zelk2.h"
#include "support/common/scratch.h"
#include "support/formats/zelk2_writer.h"

namespace hv::zelk2 {
namespace {

int TraceLookupsInThisProcess() {
  const std::filesystem::path dir = test::ScratchParent() / ("zelk2_trace_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path trace = dir / "trace.txt";
  ::setenv("HV_DATA_TRACE", trace.c_str(), 1);
  test::Zelk2Writer w;
  test::Zelk2Entity& e = w.AddEntity("Locator", 1);
  e.staticProperties.push_back(w.Values<float>("radius", kF32, {2.0f}));
  e.dynamicProperties.push_back(w.Values<float>("speed", kF32, {3.0f}));
  DataSetFile set;
  if (!set.Load("stage/a.zelk2", w.Write().bytes)) return 2;
  (void)set.GetFloat(set.entities[0], "radius", 0, 0.0f);  // one line: found among the static ones
  (void)set.GetFloat(set.entities[0], "speed", 0, 0.0f);   // the same line again, deduplicated
  const std::string text = test::ReadFileText(trace);
  std::filesystem::remove_all(dir);
  const bool ok = text.find("prop\tstage/a.zelk2\tLocator\tradius\n") != std::string::npos &&
                  text.find("prop\tstage/a.zelk2\tLocator\tspeed\n") != std::string::npos &&
                  text.find("prop\tstage/a.zelk2\tLocator\tname\n") != std::string::npos;
  return ok ? 0 : 1;
}

TEST(Zelk2DataTrace, PropertyLookupsNameTheFileAndClass) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(TraceLookupsInThisProcess()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv::zelk2
