// Conversions between the C library's broken-down time and DateTime.
#pragma once

#include <ctime>

#include "platform/host.h"

namespace zumret {

DateTime DateTimeFromTm(const std::tm& tm);

}  // namespace zumret
