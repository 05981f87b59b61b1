// The pieces of one minidump upload to the crash-report service (its
// minidump endpoint, a multipart form):
//   1 "upload_file_minidump"  file = the dump's name, application/octet-stream:
//                             the whole dump
//   2 "hv.log"                file "hv.log", text/plain: the last 4 MiB of the
//                             dump's crash log -- only when that log belongs
//                             to the dump (CrashLogVersion is known)
//   3 "sentry"                the compact JSON text
//       {"release":"hv-port@<version>","tags":{"build":"<build>",
//        "uploader_version":"<version>","os":"<system>"[,"third_party":
//        "<short form>"]}[,"extra":{"third_party":"<text>"}]}
//     where the third party text is the crash log's last "third party: "
//     line; without one both members are left out.
// Pure functions over texts and files; callable from any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/net/get_post.h"

namespace hv {

// Bytes 0 to 31 dropped, '"' and '\' escaped with a backslash, everything
// else (UTF-8 too) copied.
std::string JsonEscape(std::string_view text);

// The rest of the line after the last "third party: " of a log text, up to
// its line end, cut to 500 bytes; "" without one.
std::string LastThirdPartyLine(std::string_view logText);

// `,"third_party":"<first 200 bytes of the short form>"` to append to the
// tags; "" for an empty text.
std::string ThirdPartyTag(std::string_view thirdParty);
// `,"extra":{"third_party":"<text>"}` to append after the tags; "" for an
// empty text.
std::string ReportExtra(std::string_view thirdParty);

// The build in a dump's file name: "hv-crash-<build>-YYYYMMDD-HHMMSS.dmp",
// or the same with "-<pid>" (another process had that name) and "-hang"
// before ".dmp"; "unknown" when nothing is left.
std::string BuildOfDumpName(std::string_view name);

// The crashed run's version from its log: when the log's tail (`tail`) names
// the dump, the first 32 lines of `head` are searched for the version line
// ("hv-port version <v> ...") and the install line ("crash reporting: build
// <b>, ..."); the version counts only when the build matches. Otherwise
// "unknown".
std::string CrashLogVersionOfText(std::string_view head, std::string_view tail, std::string_view build,
                                  std::string_view dumpName);
// The same for a crash log file: its first and last 4 MiB. "unknown" when it
// cannot be read.
std::string CrashLogVersion(const std::filesystem::path& crashLog, std::string_view build,
                            std::string_view dumpName);

// The JSON text of part 3.
std::string CrashReportJson(std::string_view version, std::string_view build, std::string_view uploaderVersion,
                            std::string_view system, std::string_view thirdParty);

}  // namespace hv
