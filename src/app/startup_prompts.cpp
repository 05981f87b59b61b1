/*
 * Builds the questions and messages of the start-up in the player's language and wraps them, with
 * the device factories, as callables that other components run later. The move question goes from
 * AskLegacyMove through the test answer, then the unattended-run check, then a dialog. The hang
 * texts look up their language when they are called, not when they are handed over.
 */
#include "app/startup_prompts.h"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "core/log.h"
#include "app/paths.h"
#include "app/startup_texts.h"
#include "app/user_data.h"
#include "platform/env.h"
#include "platform/files.h"
#include "platform/sdl.h"

namespace hv {
namespace {

// The clamp keeps the index within 0 to 13 whatever the folder lookup gives: -1 becomes 0 and 20
// becomes 13.
int DataFolderLanguage() { return std::clamp(startup_text::PlayerLanguageOfFolder(CurrentDataDir()), 0, 13); }

}  // namespace

std::optional<int> ShowMoveQuestionBox(const std::string& title, const std::string& text, const std::string& yes,
                                       const std::string& no) {
  return sdl::ShowMessageBox(sdl::kMessageBoxInformation, title, text,
                             {{sdl::kButtonReturnDefault, 1, yes}, {sdl::kButtonEscapeDefault, 0, no}});
}

std::optional<bool> AskLegacyMove(platform::LegacyQuestion question, const std::filesystem::path& oldFolder,
                                  const std::string& testSaveMove, const Options& options,
                                  const MoveQuestionBox& box) {
  const int language = SaveMoveLanguage(oldFolder);
  const char* key = question == platform::LegacyQuestion::Move ? "pc_save_move_prompt" : "pc_save_move_newer";
  const std::string text = SaveMoveText(key, language, oldFolder);
  // Tested before the headless check below, so an unattended run can still answer. The text is
  // built first so that the log shows the full question.
  if (!testSaveMove.empty()) {
    LogInfo("user data: question {} (language {}) answered '{}' by HV_TEST_SAVE_MOVE:\n{}", key, language,
            testSaveMove, text);
    return testSaveMove == "yes";
  }
  // An empty result means that nobody answered, which the caller can tell apart from a No.
  if (options.headless || !options.inputScript.empty()) return std::nullopt;
  const std::string title(startup_text::Localize("pc_save_move_title", language));
  const std::string yes(startup_text::Localize("pc_save_move_yes", language));
  const std::string no(startup_text::Localize("pc_save_move_no", language));
  const std::optional<int> pressed = box ? box(title, text, yes, no) : ShowMoveQuestionBox(title, text, yes, no);
  if (!pressed) {
    LogWarn("user data: the move question could not be shown ({}); asking again next start", sdl::GetError());
    return std::nullopt;
  }
  // Only id 1 is a Yes. A box closed without a button gives -1, which is a value and so passes the
  // check above, and counts as No just like id 0.
  const bool answer = *pressed == 1;
  LogInfo("user data: the player answered {} to {}", answer ? "Yes" : "No", key);
  return answer;
}

platform::LegacyMoveQuestion MakeAskLegacyMove(const std::string& testSaveMove, const Options& options,
                                               MoveQuestionBox box) {
  // Only the box is moved into the closure and lives with it. The other two stay references, so a
  // temporary string must not be passed for testSaveMove.
  return [&testSaveMove, &options, box = std::move(box)](platform::LegacyQuestion question,
                                                         const std::filesystem::path& oldFolder) {
    return AskLegacyMove(question, oldFolder, testSaveMove, options, box);
  };
}

std::string StartHangTitle() {
  std::string title;
  startup_text::LocalizeWithArgs(title, "pc_start_died_title", DataFolderLanguage(), {}, true);
  return title;
}

std::string StartHangText(int seconds, const std::string& step, const std::filesystem::path& logPath) {
  const std::filesystem::path absolute = logPath.empty() ? logPath : AbsoluteOrAsGiven(logPath);
  std::string text;
  startup_text::LocalizeWithArgs(text, "pc_start_hang", DataFolderLanguage(),
                                 {std::to_string(seconds), step, PathUtf8(absolute)}, true);
  return text;
}

std::function<std::string(int, const std::string&)> MakeStartHangText(std::filesystem::path logPath) {
  return [logPath = std::move(logPath)](int seconds, const std::string& step) {
    return StartHangText(seconds, step, logPath);
  };
}

gpu::d3d12::DeviceDesc DefaultD3D12DeviceOptions() { return gpu::d3d12::DeviceDesc{}; }

std::unique_ptr<gpu::d3d12::D3D12Device> MakeD3D12Device(std::string& error) {
  return gpu::d3d12::CreateDevice(DefaultD3D12DeviceOptions(), error);
}

D3d12DeviceMaker MakeD3D12DeviceForVr(gpu::d3d12::DeviceDesc desc) {
  // The closure owns its copy of the record, so it can run after the caller's is gone, and each
  // call asks for a new device from the same values.
  return [desc](std::string& error) { return gpu::d3d12::CreateDevice(desc, error); };
}

}  // namespace hv
