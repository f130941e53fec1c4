#pragma once
// The program's own version check.
#include "core/ServiceClient.h"
#include "core/Settings.h"
#include "platform/Exception.h"

// The four numbers of the program's own version ("1.0.0.117"), each without
// leading zeros; "0.0.0.0" when the program carries none.
AnsiString GetOwnVersion();
// The same from a version text as the build gives it (tests use it).
AnsiString NormalisedVersion(const AnsiString& compiled);

// The program's own version check on its own client.
class VersionCheck {
 public:
  // replyFileName: the cell that is told the reply's file name (the main
  // window's, which the catalogue request shares). The service is the
  // settings' VersionUrl, asked for their AppName; catalogueText is what a
  // report of an unreadable reply carries.
  VersionCheck(AnsiString& replyFileName, const Settings& settings, const AnsiString& catalogueText);
  VersionCheck(const VersionCheck&) = delete;
  VersionCheck& operator=(const VersionCheck&) = delete;

  // Asks the version service for the latest version of AppName and waits,
  // processing messages, until the request has ended. True when a version
  // came back and it differs from the own version (exact comparison). A
  // reply cut short or empty shows "获取程序版本信息失败" and counts as none.
  bool Run();

  // The own version and the one the service named at the last Run (empty
  // when none came back).
  const AnsiString& CurrentVersion() const { return currentVersion_; }
  const AnsiString& LatestVersion() const { return latestVersion_; }

  net::TSslHttpClient& Client() { return request_.Client(); }

 private:
  void RequestDone();

  const Settings& settings_;
  const AnsiString& catalogueText_;
  AnsiString currentVersion_;
  AnsiString latestVersion_;
  bool requestDone_ = false;
  ServiceRequest request_;
};
