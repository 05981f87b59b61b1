// Least forms of services that belong to subsystems not built yet. Each has
// the interface its callers expect and does the least honest thing: report
// "not available" where a failure path exists. Each is replaced, not wrapped,
// when its subsystem lands.
#pragma once

#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/options.h"

namespace hv {

class Vfs;

namespace update {
// Rolls back an interrupted self-update; true when the restored version was
// started and this process must end. No updater exists yet: always false.
bool FinishInterruptedUpdate(const Options& options);
}  // namespace update

namespace crash {
// Installs the process-exit hook that writes the exit line when no other did.
void InstallHandler(const std::filesystem::path& dumpFolder, const std::string& revision);
// Sends crash reports not sent yet. No reporter exists yet: nothing to send.
void SendPendingReports(const std::filesystem::path& folder, std::string_view version, bool ask);
}  // namespace crash

// Sets SDL up so that only scripted input's virtual gamepads exist.
void UseVirtualPadsOnly();

// Finds the game folder. Until the first-run import exists, the folder is the
// options' game folder as given (or the default).
void FindGameDir(std::filesystem::path& folder, const Options& options, std::string& howFound, bool& playerQuit);

// Tool modes whose subsystems are not built yet: each logs that it is not
// available and returns 1.
int VoiceTest(const std::filesystem::path& file);
int VoiceListen(float seconds, const std::string& device);
int ListGamepadsMode();
int AnimSelfTest(int argc, char** argv, Vfs& vfs);  // -1 when --anim-test is not given
int ScriptTest(Vfs& vfs);
int Zelk2Test(Vfs& vfs, const std::string& package);

// The frame loop. Until it exists, a headless run ends at once with code 0
// after saying so; a windowed run cannot be served and ends with code 1.
int RunGame(App& app, Vfs& vfs);

}  // namespace hv
