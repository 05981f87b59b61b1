#include "core/local_date.h"

#include <ctime>

namespace hv {

namespace {

std::int32_t YmdOf(const std::tm& t) { return (t.tm_year + 1900) * 10000 + (t.tm_mon + 1) * 100 + t.tm_mday; }

}  // namespace

std::int32_t TodayYmd() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return YmdOf(local);
}

std::int32_t PreviousDayYmd(std::int32_t ymd) {
  if (ymd < 19700102) return 0;
  std::tm t{};
  t.tm_year = ymd / 10000 - 1900;
  t.tm_mon = ymd / 100 % 100 - 1;
  t.tm_mday = ymd % 100 - 1;  // mktime brings day 0 back into the month before
  t.tm_hour = 12;              // away from midnight, so a daylight-saving change cannot move the day
  t.tm_isdst = -1;
  const std::time_t when = std::mktime(&t);
  if (when == static_cast<std::time_t>(-1)) return ymd - 1;
  std::tm local{};
  if (localtime_r(&when, &local) == nullptr) return ymd - 1;
  return YmdOf(local);
}

}  // namespace hv
