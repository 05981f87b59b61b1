// The data trace of texture decodes. The trace is switched on once per
// process, so the check runs in a fresh child process of this test.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "formats/texture/ftex.h"
#include "support/common/scratch.h"
#include "support/formats/ftex_writer.h"

namespace hv {
namespace {

int TraceTextureInThisProcess() {
  const std::filesystem::path dir = test::ScratchParent() / ("ftex_trace_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path trace = dir / "trace.txt";
  ::setenv("HV_DATA_TRACE", trace.c_str(), 1);
  test::FtexDesc desc;
  desc.mips = {{std::vector<std::uint8_t>(64, 1), 0}};
  test::MemoryTextureArchive archive;
  archive.PutTexture("/Assets/qorv/tex/wall", test::WriteFtex(desc));
  FtexTexture t;
  const bool loaded = LoadFtexTexture(archive, nullptr, "/Assets/qorv/tex/wall.ftex", t);
  const std::string text = test::ReadFileText(trace);
  std::filesystem::remove_all(dir);
  return loaded && text == "file\t/Assets/qorv/tex/wall.ftex\n" ? 0 : 1;
}

TEST(FtexDataTrace, EachDecodeNamesItsPath) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(std::_Exit(TraceTextureInThisProcess()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace hv
