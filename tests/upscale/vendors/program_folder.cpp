/*
 * Holds one scratch folder for the whole test process and fills it with copies of fake libraries.
 * A global gtest environment owns the folder and points the platform's program folder at it before
 * the first test. The placing and removing functions reach it through one pointer, so they work
 * only between the environment's SetUp and TearDown.
 */
#include "program_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <system_error>

#include "platform/env.h"
#include "support/common/scratch.h"

namespace hv::test {
namespace {

class ProgramFolderEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    folder_ = std::make_unique<ScratchDir>();
    OverrideProgramFolderForTests(folder_->path());
  }
  void TearDown() override {
    OverrideProgramFolderForTests({});
    folder_.reset();
  }
  const std::filesystem::path& Path() const { return folder_->path(); }

 private:
  std::unique_ptr<ScratchDir> folder_;
};

ProgramFolderEnvironment* gEnvironment = static_cast<ProgramFolderEnvironment*>(
    ::testing::AddGlobalTestEnvironment(new ProgramFolderEnvironment));

}  // namespace

const std::filesystem::path& FakeProgramFolder() { return gEnvironment->Path(); }

void PlaceRuntime(const std::string& name, const char* source) {
  std::error_code ec;
  std::filesystem::copy_file(source, FakeProgramFolder() / name, std::filesystem::copy_options::overwrite_existing,
                             ec);
  // A failed assertion returns from this function only, so a caller that needs the file must check
  // for a fatal failure itself.
  ASSERT_FALSE(ec) << "cannot copy " << source << " as " << name << ": " << ec.message();
}

void RemoveRuntime(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove(FakeProgramFolder() / name, ec);
}

ScopedRuntime::ScopedRuntime(std::string name, const char* source) : name_(std::move(name)) {
  PlaceRuntime(name_, source);
}
ScopedRuntime::~ScopedRuntime() { RemoveRuntime(name_); }

}  // namespace hv::test
