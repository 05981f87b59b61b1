// Local calendar dates as yyyymmdd numbers (year x 10000 + month x 100 + day),
// in the process's time zone (TZ). Thread-safe (localtime_r, mktime).
#pragma once

#include <cstdint>

namespace hv {

// Today's local date.
std::int32_t TodayYmd();
// The local calendar day before `ymd`: 0 for values below 19700102; the input
// minus 1 when the system cannot convert the date.
std::int32_t PreviousDayYmd(std::int32_t ymd);

}  // namespace hv
