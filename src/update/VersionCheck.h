#pragma once
// The program's own version check and the hand-off to the updater.

#include "core/ServiceClient.h"
#include "platform/Exception.h"

// The four numbers of the program's own version ("1.0.0.117"), each without
// leading zeros; "0.0.0.0" when the program carries none. Also stored in
// CurrentVersion.
AnsiString GetOwnVersion();
// The same from a version text as the build gives it (tests use it).
AnsiString NormalisedVersion(const AnsiString& compiled);

// The program's own version check on its own client.
class VersionCheck {
 public:
  // replyFileName: the cell that is told the reply's file name (the main
  // window's, which the catalogue request shares).
  explicit VersionCheck(AnsiString& replyFileName);
  VersionCheck(const VersionCheck&) = delete;
  VersionCheck& operator=(const VersionCheck&) = delete;

  // Asks the version service for the latest version of AppName and waits,
  // processing messages, until the request has ended. True when a version
  // came back and it differs from the own version (exact comparison). A
  // reply cut short or empty shows "获取程序版本信息失败" and counts as none.
  bool Run();

  net::TSslHttpClient& Client() { return request_.Client(); }

 private:
  void RequestDone();

  bool requestDone_ = false;
  ServiceRequest request_;
};
