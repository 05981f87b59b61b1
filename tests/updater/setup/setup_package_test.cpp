#include "updater/setup/setup_integrity.h"
#include "updater/setup/setup_package.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/common/scratch.h"
#include "support/update/signed_package.h"
#include "updater/entry/setup_hooks.h"

namespace hv::setup {
namespace {

namespace fs = std::filesystem;

// A payload as the payload reader expects it: magic, entry count, and here
// bytes that differ at every position so a shifted view would show.
std::string SamplePayload(std::size_t size) {
  std::string payload = std::string("HVSETUP1") + std::string("\x02\x00\x00\x00", 4);
  for (std::size_t i = payload.size(); i < size; ++i) payload.push_back(static_cast<char>((i * 7 + 3) % 256));
  return payload;
}

std::string Locator(std::uint64_t offset) {
  std::string locator = "HVPAYLD1";
  for (int i = 0; i < 8; ++i) locator.push_back(static_cast<char>((offset >> (8 * i)) & 0xff));
  return locator;
}

// Runs the release tool; its exit code.
int RunTool(const fs::path& workDir, const std::vector<std::string>& args) {
  test::RunOptions options;
  options.workDir = workDir;
  options.program = HV_MAKE_SETUP_PROGRAM;
  return test::RunProgram(args, options).exitCode;
}

// A setup program made by the release tool from the built hv-updater.
fs::path MakeSetupProgram(const fs::path& dir, const std::string& name, const std::string& payload) {
  const fs::path payloadFile = dir / (name + ".payload");
  test::WriteFileText(payloadFile, payload);
  const fs::path out = dir / name;
  EXPECT_EQ(RunTool(dir, {HV_UPDATER_EXE, payloadFile.string(), out.string()}), 0);
  return out;
}

// The runtime error's text, or "payload <its bytes>".
std::string OpenResult(const fs::path& file) {
  win_updater::PackageView view;
  try {
    const PackagePayload payload = OpenSetupPackage(view, file);
    return "payload " + std::string(reinterpret_cast<const char*>(payload.bytes), payload.size);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

class SetupPackage : public ::testing::Test {
 protected:
  test::ScratchDir dir;
  const std::string updater = test::ReadFileText(HV_UPDATER_EXE);
};

TEST_F(SetupPackage, FindsThePayloadOrSaysWhy) {
  const std::string payload = SamplePayload(300);
  const fs::path made = MakeSetupProgram(dir.path(), "setup", payload);
  // The program, the payload and the locator, with the integrity digest
  // stamped into the program's slot (compared whole: a diff of two programs
  // would be too big to print).
  std::string bytes = test::ReadFileText(made);
  const std::size_t slot = bytes.find(std::string("~HV-INTEGRITY") + "-v1");
  ASSERT_NE(slot, std::string::npos);
  EXPECT_NE(bytes.compare(slot + 16, 32, std::string(32, '\0')), 0) << "no digest stamped";
  bytes.replace(slot + 16, 32, std::string(32, '\0'));
  EXPECT_TRUE(bytes == updater + payload + Locator(updater.size()));

  test::SignedPackageWriter writer(dir.path());
  test::PackageLayout signedSetup;
  signedSetup.name = "signed-setup";
  signedSetup.manifest = R"({"version":"1.1.3","size":@SIZE@,"sha256":"@SHA256@"})";
  signedSetup.contentFile = made;
  test::PackageLayout badTrailer = signedSetup;
  badTrailer.name = "bad-trailer";
  badTrailer.trailerChanges = "signatureLength=63";
  ASSERT_TRUE(writer.WritePackages({signedSetup, badTrailer}));

  fs::create_directories(dir / "folder");
  test::WriteFileText(dir / "picture.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
  test::WriteFileText(dir / "empty", "");
  test::WriteFileText(dir / "bare", updater);
  test::WriteFileText(dir / "eleven", updater + payload.substr(0, 11) + Locator(updater.size()));
  test::WriteFileText(dir / "twelve", updater + payload.substr(0, 12) + Locator(updater.size()));
  test::WriteFileText(dir / "past-end", updater + payload + Locator(updater.size() + payload.size() + 1));
  test::WriteFileText(dir / "other-magic", updater + "HVSETUP2" + payload.substr(8) + Locator(updater.size()));
  test::WriteFileText(dir / "only-locator", std::string("\x7f" "ELF", 4) + Locator(0));

  struct Case {
    const char* file;
    std::string result;
  };
  const std::string noPayload = "The downloaded package holds no payload.";
  const std::vector<Case> cases = {
      {"missing", "Could not open the downloaded package."},
      {"folder", "Could not open the downloaded package."},
      {"picture.png", "The downloaded package is not a setup program."},
      {"empty", "The downloaded package is not a setup program."},
      {"bare", noPayload},
      {"eleven", noPayload},
      {"twelve", "payload " + payload.substr(0, 12)},
      {"past-end", noPayload},
      {"other-magic", noPayload},
      {"only-locator", noPayload},
      {"setup", "payload " + payload},
      {"signed-setup", "payload " + payload},
      // No valid trailer: the file's end is the content's end, and holds no locator.
      {"bad-trailer", noPayload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(OpenResult(dir / c.file), c.result);
  }
}

TEST_F(SetupPackage, ClosingTwiceIsHarmlessAndAFailedOpenKeepsItsHandles) {
  const fs::path made = MakeSetupProgram(dir.path(), "setup", SamplePayload(64));
  win_updater::PackageView view;
  const PackagePayload payload = OpenSetupPackage(view, made);
  EXPECT_EQ(payload.size, 64u);
  EXPECT_GE(view.file, 0);
  EXPECT_NE(view.mapping, nullptr);
  win_updater::ClosePackage(view);
  EXPECT_EQ(view.file, -1);
  EXPECT_EQ(view.mapping, nullptr);
  win_updater::ClosePackage(view);
  EXPECT_EQ(view.file, -1);

  // Opening again into a view still open closes the old file first.
  ASSERT_EQ(OpenSetupPackage(view, made).size, 64u);
  test::WriteFileText(dir / "bare", updater);
  EXPECT_THROW(OpenSetupPackage(view, dir / "bare"), std::runtime_error);
  EXPECT_EQ(view.mappedBytes, updater.size());
  EXPECT_GE(view.file, 0);
  EXPECT_NE(view.mapping, nullptr);
  win_updater::ClosePackage(view);
  win_updater::ClosePackage(view);
  EXPECT_EQ(view.file, -1);
}

TEST_F(SetupPackage, ReleaseToolRefusesWhatTheReaderWouldRefuse) {
  const fs::path good = dir / "good.payload";
  test::WriteFileText(good, SamplePayload(12));
  test::WriteFileText(dir / "short.payload", SamplePayload(12).substr(0, 11));
  test::WriteFileText(dir / "wrong.payload", "HVSETUP0" + SamplePayload(20).substr(8));
  test::WriteFileText(dir / "script", "#!/bin/sh\n");
  const fs::path made = MakeSetupProgram(dir.path(), "setup", SamplePayload(40));
  // An ELF program without the integrity slot, and one whose slot was
  // stamped already (a copy of the updater with a digest in it).
  test::WriteFileText(dir / "no-slot", std::string("\x7f" "ELF") + std::string(200, '\0'));
  std::string stamped = test::ReadFileText(HV_UPDATER_EXE);
  const std::size_t slot = stamped.find(std::string("~HV-INTEGRITY") + "-v1");
  ASSERT_NE(slot, std::string::npos);
  stamped[slot + 16] = '\x01';
  test::WriteFileText(dir / "stamped", stamped);

  struct Case {
    std::string program;
    std::string payload;
    int exitCode;
  };
  const std::vector<Case> cases = {
      {HV_UPDATER_EXE, good.string(), 0},
      {HV_UPDATER_EXE, (dir / "short.payload").string(), 1},
      {HV_UPDATER_EXE, (dir / "wrong.payload").string(), 1},
      {HV_UPDATER_EXE, (dir / "missing.payload").string(), 1},
      {(dir / "script").string(), good.string(), 1},
      {made.string(), good.string(), 1},  // a second payload
      {(dir / "no-slot").string(), good.string(), 1},
      {(dir / "stamped").string(), good.string(), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + " + " + c.payload);
    fs::remove(dir / "out");
    EXPECT_EQ(RunTool(dir.path(), {c.program, c.payload, (dir / "out").string()}), c.exitCode);
    EXPECT_EQ(fs::exists(dir / "out"), c.exitCode == 0);
  }
  EXPECT_EQ(RunTool(dir.path(), {HV_UPDATER_EXE, good.string(), HV_UPDATER_EXE}), 1);
  EXPECT_EQ(RunTool(dir.path(), {HV_UPDATER_EXE, good.string()}), 2);
  // The setup program can be run like the program it was made from.
  EXPECT_EQ(fs::status(made).permissions(), fs::status(HV_UPDATER_EXE).permissions());
}

// The release tool's output is a finished setup program: its integrity slot
// holds the digest of the whole file, which the program's own check accepts,
// and a changed byte anywhere fails it.
TEST_F(SetupPackage, TheReleaseToolStampsTheIntegrityDigest) {
  const fs::path made = MakeSetupProgram(dir.path(), "setup", SamplePayload(40));
  EXPECT_TRUE(VerifySetupIntegrity(made));
  std::string bytes = test::ReadFileText(made);
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x20);
  test::WriteFileText(dir / "changed", bytes);
  EXPECT_FALSE(VerifySetupIntegrity(dir / "changed"));
}

class IntegrityGate : public ::testing::Test {
 protected:
  void TearDown() override { CancelHook = nullptr; }

  static std::string GateResult(const std::function<bool()>& intact) {
    try {
      VerifyPayloadIntegrity(intact);
      return "passed";
    } catch (const std::runtime_error& e) {
      return e.what();
    }
  }
};

TEST_F(IntegrityGate, CancelComesBeforeTheIntegrityAnswer) {
  const std::string damaged = "This setup file is damaged or was modified. Please download it again.";
  int asked = 0;
  const auto intact = [&] {
    ++asked;
    return true;
  };
  const auto broken = [&] {
    ++asked;
    return false;
  };
  EXPECT_EQ(GateResult(intact), "passed");
  EXPECT_EQ(GateResult(broken), damaged);
  EXPECT_EQ(GateResult(nullptr), damaged);
  EXPECT_EQ(asked, 2);

  CancelHook = [] { return false; };
  EXPECT_EQ(GateResult(intact), "passed");
  CancelHook = [] { return true; };
  EXPECT_EQ(GateResult(broken), "Installation cancelled.");
  EXPECT_EQ(GateResult(intact), "Installation cancelled.");
  EXPECT_EQ(asked, 3);
}

}  // namespace
}  // namespace hv::setup
