/*
 * Formats byte counts as KB or MB text, rounding to whole kilobytes first, and joins them into
 * progress strings.
 */
#include "core/SizeText.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

AnsiString SizeText(int64_t bytes) {
  // nearbyint rounds halves to the even neighbour in the default mode.
  const double kb = std::nearbyint(static_cast<double>(std::max<int64_t>(bytes, 0)) / 1024.0);
  char buffer[32];
  // For example, 1,025,024 bytes is 1001 KB and is shown as "0.98 MB": the MB value comes from the
  // rounded KB.
  if (kb <= 1000)
    std::snprintf(buffer, sizeof buffer, "%d KB", static_cast<int>(kb));
  else
    std::snprintf(buffer, sizeof buffer, "%.2f MB", kb / 1024.0);
  return buffer;
}

AnsiString ProgressStartText(int64_t total) { return "0/" + SizeText(total); }

AnsiString ProgressText(int64_t done, int64_t total) { return SizeText(done) + "/" + SizeText(total); }
