// The fatal-error exit: the one way out after an error that leaves the
// program unable to render (a lost graphics device, a failed presentation or
// frame generation).
#pragma once

#include <string_view>

namespace hv {

// Logs "fatal: {message}" (error), writes the process's crash dump
// (WriteCrashDump with the message), and with `showMessageBox` shows an error
// box titled "Halvane" that names the message and the folder of the log and
// the dump and asks for both with a report; it waits until the player closes
// it. Then writes the exit line (`exitCode`, "fatal error") and ends the
// process with `exitCode`: no exit handlers, no static destructors.
//
// Callers pass exit code 3, and `showMessageBox` only while a window exists.
// Any thread may call it; the process ends from that thread, the others run
// on until then. A box that cannot be shown changes nothing that follows.
[[noreturn]] void Fatal(std::string_view message, bool showMessageBox, int exitCode);

}  // namespace hv
