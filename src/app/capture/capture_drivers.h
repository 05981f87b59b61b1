// The drivers of the command-line capture runs (--make-loop-previews,
// --make-museum-previews, --make-survival-visions): right after the command
// line is parsed, before anything reads the options, each rewrites the run's
// options into those of a headless capture run and writes its capture folder
// (tools/capture/capture_runs.h). The start-up then goes on as for any
// headless run; the frame loop's exit code ends the process.
#pragma once

#include <string>

#include "app/options.h"

namespace hv {

// Each runs only when its folder option is not empty, and then sets the
// folder option to the absolute folder it prepared. False, with the reason in
// `error`, when the folder cannot be made absolute (the working folder cannot
// be read) or its path would be cut in the capture script (a ';' or a line
// break): no capture run may start then.
bool PrepareLoopPreviewRun(Options& options, std::string& error);
bool PrepareMuseumPreviewRun(Options& options, std::string& error);
bool PrepareSurvivalVisionsRun(Options& options, std::string& error);

// The three, in that order; false at the first that fails. More than one
// folder option is refused before anything is written, with an error naming
// the options given ("one capture a run: --make-loop-previews, ...").
bool PrepareCaptureRuns(Options& options, std::string& error);

}  // namespace hv
