// libFuzzer target: arbitrary bytes read as a log file ("Zumrflog.dat",
// "Zumrllog.dat"). The log stays within its limits, and what it holds
// writes out and reads back entry for entry.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "state/logs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace zumret;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  NameLog log;
  DecodeLog(bytes, log);
  if (log.size() > kMaxLogEntries) std::abort();
  for (const std::string& entry : log.entries())
    if (entry.empty() || entry.size() > kLogEntryBytes) std::abort();
  NameLog back;
  DecodeLog(EncodeLog(log), back);
  // Entries holding the one byte that cannot be stored are left out.
  size_t storable = 0;
  for (const std::string& entry : log.entries())
    if (entry.find(static_cast<char>('"' ^ kLogScramble)) == std::string::npos) {
      if (!back.count(entry)) std::abort();
      ++storable;
    }
  if (back.size() != storable) std::abort();
  return 0;
}
