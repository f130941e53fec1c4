// The item panel's version query: the version service tells the item's
// current version, which names the archive to download.
#include <algorithm>

#include "catalogue/CatalogueReader.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "panels/ItemPanel.h"
#include "platform/CodePage.h"

using platform::AnsiText;

void ItemPanel::StartVersionQuery() {
  download_.ClearKeepEnabled();
  SetCaption(versionLabel_, AnsiText("正在获取版本信息"));
  versionTimer_.SetEnabled(false);
  versionRequest_.Start(settings_.VersionUrl + RecordKey());
}

void ItemPanel::VersionRequestDone() {
  if (!versionRequest_.Complete()) {
    SetCaption(versionLabel_, AnsiText("获取版本号失败"));
    return;
  }
  // Each panel reads the body of its own request only.
  const std::string& body = versionRequest_.Body();
  try {
    AnsiString version = body;
    version.erase(std::remove(version.begin(), version.end(), '"'), version.end());
    SetCaption(versionLabel_, version);
    if (record_) record_->SoftVersion = Caption(versionLabel_);
    AnsiString zip = Caption(versionLabel_);
    zip.erase(std::remove(zip.begin(), zip.end(), '.'), zip.end());
    zipName_ = zip + ".zip";
    // While the archive is unpacked the tool is half in place.
    if (download_.State() != DownloadState::Unpacking) actionButton_->setEnabled(true);
    queriedVersion_ = Caption(versionLabel_);
    download_.VersionKnown(queriedVersion_);
  } catch (...) {
    LogCurrentError(logtag::ItemVersionReply);
    SetCaption(versionLabel_, AnsiText("获取版本号失败"));
  }
}
