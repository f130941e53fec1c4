#pragma once
// Byte counts as the windows show them.
#include <cstdint>

#include "platform/Exception.h"

// A byte count as "%d KB" (up to 1000 KB) or "%.2f MB"; a negative count
// shows as 0 KB.
AnsiString SizeText(int64_t bytes);
// The progress of a transfer as it starts: "0/" + SizeText(total).
AnsiString ProgressStartText(int64_t total);
// The progress of a running transfer: SizeText(done) + "/" + SizeText(total).
AnsiString ProgressText(int64_t done, int64_t total);
