/*
 * Turns the system clock's local time into a DateTime; tm counts years from 1900 and months from
 * 0, so 124 and 0 become January 2024.
 */
#include "platform/host.h"
#include "platform/time_util.h"

#include <ctime>

namespace zumret {

DateTime DateTimeFromTm(const std::tm& tm) {
  DateTime d;
  d.year = tm.tm_year + 1900;
  d.month = tm.tm_mon + 1;
  d.day = tm.tm_mday;
  d.hour = tm.tm_hour;
  d.minute = tm.tm_min;
  d.second = tm.tm_sec;
  return d;
}

DateTime Host::LocalDateTime() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  return DateTimeFromTm(tm);
}

}  // namespace zumret
