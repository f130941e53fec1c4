#pragma once
// One blocking download into a file, as the item panels and the prerequisite
// window make them.
#include <cstdint>
#include <optional>

#include "net/blocking/BlkComponent.h"
#include "platform/Exception.h"
#include "platform/Files.h"

// What the attempts of one download action hand on to each other. The caller
// keeps one object across the attempts of an action and passes it to each,
// one attempt at a time (a download nested in another's pumping has its own).
// An attempt that ends early on a host that serves byte ranges and names a
// validator (ETag, else Last-Modified) leaves its partial file, claimed, and
// the next attempt asks only for the rest. A successful attempt, Reset and
// the destructor delete what is left.
class DownloadResume {
 public:
  DownloadResume() = default;
  ~DownloadResume() { Reset(); }
  DownloadResume(const DownloadResume&) = delete;
  DownloadResume& operator=(const DownloadResume&) = delete;

  // Gives the partial file up: it is deleted, and the next attempt starts
  // from the beginning.
  void Reset();
  // The bytes the next attempt keeps (0: it asks for the whole file).
  int64_t Offset() const { return offset_; }

 private:
  friend class DownloadAttempt;
  AnsiString url_, target_;
  AnsiString partFile_;  // "" when there is none
  std::optional<platform::FileClaim> claim_;
  int64_t offset_ = 0;
  AnsiString validator_;  // sent as If-Range
};

// Fetches url with a fresh blocking client whose work events go to the given
// handlers (either may be empty). The body goes to a temporary file beside
// target (target + ".partN"), so memory stays flat whatever the size; it is
// renamed over target when the whole body arrived, so target only ever holds
// a complete result; temporary files of target that a killed run left behind
// are removed first.
// With resume, an attempt continues the partial file the last failed attempt
// of the same url and target left: it asks for "Range: bytes=N-" with
// "If-Range"; a 206 from N continues the file, a 200 starts it again, any
// other reply fails. The work events then count the whole file: the begin
// count is the whole size and every count includes the N bytes kept.
// Without resume (or when nothing can be resumed) a failed attempt's file is
// deleted.
// Raises what the transfer raises (see TBlkCustomHTTP::Get), EBlkBodyCutShort
// ("Connection closed after N of M bytes") for a body the server ended before
// its announced length, EBlkException for a range reply that does not fit,
// or EFileError when the file cannot be written, closed or renamed.
void DownloadToFile(const AnsiString& url, const AnsiString& target, TBlkWorkBeginEvent onWorkBegin,
                    TBlkWorkEvent onWork, DownloadResume* resume = nullptr);
