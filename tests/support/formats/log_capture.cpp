/*
 * Points the program log at a file in a scratch directory and rereads that whole file on each
 * query.
 */
#include "support/formats/log_capture.h"

#include "app/core/log.h"

namespace hv::test {

LogCapture::LogCapture() { OpenLog(dir_ / "capture.log"); }

std::string LogCapture::Text() const { return ReadFileText(dir_ / "capture.log"); }

bool LogCapture::Contains(std::string_view part) const { return Text().find(part) != std::string::npos; }

}  // namespace hv::test
