#include "update/VersionCheck.h"

#include <algorithm>
#include <cstdlib>

#include "core/Delay.h"
#include "core/Deployment.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "platform/CodePage.h"

using platform::AnsiText;

namespace {

AnsiString WithoutChar(AnsiString text, char c) {
  text.erase(std::remove(text.begin(), text.end(), c), text.end());
  return text;
}

}  // namespace

AnsiString NormalisedVersion(const AnsiString& compiled) {
  // Four 16-bit parts, as a version resource holds them.
  AnsiString result;
  size_t start = 0;
  for (int part = 0; part < 4; ++part) {
    size_t end = part < 3 ? compiled.find('.', start) : compiled.size();
    if (end == AnsiString::npos) return "0.0.0.0";
    AnsiString digits = compiled.substr(start, end - start);
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != AnsiString::npos)
      return "0.0.0.0";
    unsigned long value = std::strtoul(digits.c_str(), nullptr, 10);
    if (value > 0xFFFF) return "0.0.0.0";
    result += (part ? "." : "") + std::to_string(value);
    start = end + 1;
  }
  return result;
}

AnsiString GetOwnVersion() { return NormalisedVersion(deployment::CompiledVersion()); }

VersionCheck::VersionCheck(AnsiString& replyFileName, const Settings& settings,
                           const AnsiString& catalogueText)
    : settings_(settings),
      catalogueText_(catalogueText),
      request_(logtag::VersionCheckClient, VersionReplyCeiling, replyFileName, logtag::VersionCheckReplyFile,
               logtag::VersionCheckReply, [this] { RequestDone(); }) {}

bool VersionCheck::Run() {
  currentVersion_ = GetOwnVersion();
  latestVersion_.clear();
  requestDone_ = false;
  request_.Start(settings_.VersionUrl + settings_.AppName);
  // The wait ends with the request: a failed or empty reply (or the client's
  // inactivity limit) counts as "no newer version" and the start goes on.
  while (latestVersion_.empty() && !requestDone_) Delay(100);
  return !latestVersion_.empty() && latestVersion_ != currentVersion_;
}

void VersionCheck::RequestDone() {
  requestDone_ = true;
  // A reply cut short or empty names no version.
  if (!request_.Complete()) {
    ShowMessage(AnsiText("获取程序版本信息失败"));
    return;
  }
  const std::string& body = request_.Body();
  try {
    WriteLog(body);
    latestVersion_ = WithoutChar(body, '"');
  } catch (...) {
    LogCurrentError(logtag::VersionCheckReply, catalogueText_);
  }
}
