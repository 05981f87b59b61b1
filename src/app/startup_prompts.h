// Small function objects that the start-up hands to other components instead
// of letting them show dialogs or create devices themselves: the user-data
// move's question, the start-hang message's title and text, and the DirectX 12
// device factories. Also the version stamps of the headless capture folders.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/options.h"
#include "app/start_parts.h"
#include "vfs/migrate/user_data_migration.h"

namespace hv {

// Shows the move question with the buttons Yes (id 1, the Return key) and No
// (id 0, the Escape key). Empty when the box could not be shown; otherwise
// the id of the button pressed (-1 when closed without one).
using MoveQuestionBox = std::function<std::optional<int>(const std::string& title, const std::string& text,
                                                         const std::string& yes, const std::string& no)>;

// The move question through an SDL message box.
std::optional<int> ShowMoveQuestionBox(const std::string& title, const std::string& text, const std::string& yes,
                                       const std::string& no);

// Answers one question of the user-data move. `testSaveMove` is the value of
// HV_TEST_SAVE_MOVE that this run honours (empty: none): "yes" answers Yes,
// any other non-empty value No, without a dialog. Otherwise a headless run
// or one with an input script gets no answer; any other run asks the player
// with `box` (empty: ShowMoveQuestionBox).
std::optional<bool> AskLegacyMove(platform::LegacyQuestion question, const std::filesystem::path& oldFolder,
                                  const std::string& testSaveMove, const Options& options,
                                  const MoveQuestionBox& box = {});

// AskLegacyMove bound to this run's values (captured by reference: both must
// outlive the move).
platform::LegacyMoveQuestion MakeAskLegacyMove(const std::string& testSaveMove, const Options& options,
                                               MoveQuestionBox box = {});

// Title of the start-hang message in the player's language.
std::string StartHangTitle();

// Text of the start-hang message: {1} the seconds, {2} the step, {3} the
// absolute log path (an empty path stays empty).
std::string StartHangText(int seconds, const std::string& step, const std::filesystem::path& logPath);

// StartHangText with a copy of the log path.
std::function<std::string(int, const std::string&)> MakeStartHangText(std::filesystem::path logPath);

// The start record both factories start from (view heap 262144, sampler heap
// 2048, two frames in flight, no adapter LUID).
gpu::d3d12::DeviceDesc DefaultD3D12DeviceOptions();

// Creates a DirectX 12 device with the default options.
std::unique_ptr<gpu::d3d12::D3D12Device> MakeD3D12Device(std::string& error);

// A factory that creates the device with a copy of `desc` (the VR runtime's
// adapter).
D3d12DeviceMaker MakeD3D12DeviceForVr(gpu::d3d12::DeviceDesc desc);

// "version.txt" numbers of the headless capture folders.
inline constexpr int kLoopPreviewsVersion = 5;
inline constexpr int kMuseumPreviewsVersion = 3;
inline constexpr int kSurvivalVisionsVersion = 2;

}  // namespace hv
