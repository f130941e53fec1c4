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
  download.ClearKeepEnabled();
  SetCaption(versionLabel, AnsiText("正在获取版本信息"));
  versionTimer.SetEnabled(false);
  versionRequest.Start(settings_.VersionUrl + ItemKey);
}

void ItemPanel::VersionRequestDone() {
  if (!versionRequest.Complete()) {
    SetCaption(versionLabel, AnsiText("获取版本号失败"));
    return;
  }
  // Each panel reads the body of its own request only.
  const std::string& body = versionRequest.Body();
  try {
    AnsiString version = body;
    version.erase(std::remove(version.begin(), version.end(), '"'), version.end());
    SetCaption(versionLabel, version);
    if (Record) Record->SoftVersion = Caption(versionLabel);
    AnsiString zip = Caption(versionLabel);
    zip.erase(std::remove(zip.begin(), zip.end(), '.'), zip.end());
    ZipName = zip + ".zip";
    // While the archive is unpacked the tool is half in place.
    if (download.State() != DownloadState::Unpacking) actionButton->setEnabled(true);
    queriedVersion_ = Caption(versionLabel);
    download.VersionKnown(queriedVersion_);
  } catch (...) {
    LogCurrentError(logtag::ItemVersionReply);
    SetCaption(versionLabel, AnsiText("获取版本号失败"));
  }
}
