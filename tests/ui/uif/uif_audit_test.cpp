// The PC-description audit inside UifInstance::Draw: it runs only with
// HV_AUDIT_PC_DESCRIPTIONS set, on the first fitted box with audit keys,
// once per instance, lays out every key and the two sample texts per
// language with font 2 and logs one line per case and a summary; a language
// without font 2 counts one failure.
#include <cstdlib>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/common/log_capture.h"
#include "ui/draw/ui_draw_list.h"
#include "ui/uif/uif_instance.h"
#include "uif_world.h"

namespace hv::ui {
namespace {

using test_uif::ModelBuilder;
using test_uif::TestResources;

constexpr const char* kSwitch = "HV_AUDIT_PC_DESCRIPTIONS";

class UifAudit : public ::testing::Test {
 protected:
  void SetUp() override {
    font = test_uif::MakeFont();
    resources.ServeEverywhere(font.get());
    resources.fonts.erase({2, 5});  // Italian has no font 2
    ModelBuilder b;
    b.AddText(-1, {0, 0}, {-20, 2}, {20, -2});
    b.AddText(-1, {0, 0}, {-20, 2}, {20, -2});
    model = b.Build();
    instance.Init(&model, &resources);
    for (const std::uint32_t id : {0u, 1u}) {
      UifNodeState& s = instance.NodeState(id);
      s.text = "AB";
      s.textSet = true;
      s.fitBoxMin = {100, 100};
      s.fitBoxMax = {400, 160};
      s.fitBoxSet = true;
    }
    list.BeginFrame({1280, 720});
  }
  void TearDown() override { ::unsetenv(kSwitch); }
  void Draw() { instance.Draw(list, game::FitUiCanvas(1280, 720), 0, 1.0f, {}); }
  std::vector<std::string> AuditLines() const { return log.LinesStartingWith("pc-description-audit: "); }

  test::LogCapture log;
  std::unique_ptr<BitmapFont> font;
  TestResources resources;
  UifModel model;
  UifInstance instance;
  UiDrawList list;
};

TEST_F(UifAudit, RunsOnceOnTheFirstFittedBoxWithKeys) {
  ::setenv(kSwitch, "", 1);  // any value, even an empty one
  instance.NodeState(1).auditKeys = {"pc_ok", "a key of no table"};
  Draw();
  EXPECT_TRUE(instance.Audited());
  const std::vector<std::string> lines = AuditLines();
  // 13 languages with font 2 x (2 keys + 2 samples), then the summary.
  ASSERT_EQ(lines.size(), 13u * 4u + 1u);
  EXPECT_EQ(lines[0].rfind("pc-description-audit: lang 0 key pc_ok raw-overflow false fits true lines 1 height ", 0),
            0u)
      << lines[0];
  EXPECT_NE(lines[1].find("lang 0 key a key of no table raw-overflow "), std::string::npos) << lines[1];
  // The first sample is far too long for one line of the box: it overflows
  // raw and still fits once shrunk.
  EXPECT_NE(lines[2].find("key FSR: amd_fidelityfx_vk.dll is missing next to hv.exe. DLSS: "), std::string::npos);
  EXPECT_NE(lines[2].find("raw-overflow true fits true"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("key DLSS. Render resolution: 1706 x 960. Output resolution: 2560 x 1440. raw-overflow"),
            std::string::npos);
  for (const std::string& line : lines) EXPECT_EQ(line.find("lang 5 "), std::string::npos) << line;
  // The summary: 52 cases; Italian's missing font is the one failure.
  const std::string& summary = lines.back();
  EXPECT_EQ(summary.rfind("pc-description-audit: 52 cases, ", 0), 0u) << summary;
  EXPECT_NE(summary.find(" original overflows, 1 failures"), std::string::npos) << summary;

  // Never again for this instance, whatever the keys become.
  instance.NodeState(0).auditKeys = {"pc_ok"};
  instance.NodeState(1).auditKeys = {"other"};
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_EQ(AuditLines().size(), lines.size());
  // The boxes still drew.
  EXPECT_EQ(list.Commands().size(), 2u);
}

TEST_F(UifAudit, ATextThatCannotFitCountsAsAFailure) {
  ::setenv(kSwitch, "1", 1);
  instance.NodeState(0).auditKeys = {""};  // an empty text never fits
  Draw();
  const std::vector<std::string> lines = AuditLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("pc-description-audit: lang 0 key  raw-overflow false fits false lines 1 height ", 0), 0u)
      << lines[0];
  EXPECT_NE(lines.back().find("39 cases, "), std::string::npos) << lines.back();
  EXPECT_NE(lines.back().find(", 14 failures"), std::string::npos) << lines.back();
}

TEST_F(UifAudit, NothingWithoutTheSwitchOrWithoutKeys) {
  instance.NodeState(0).auditKeys = {"pc_ok"};
  Draw();
  EXPECT_FALSE(instance.Audited());
  ::setenv(kSwitch, "1", 1);
  instance.NodeState(0).auditKeys.clear();
  list.BeginFrame({1280, 720});
  Draw();
  EXPECT_FALSE(instance.Audited());
  EXPECT_TRUE(AuditLines().empty());
}

}  // namespace
}  // namespace hv::ui
