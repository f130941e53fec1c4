// The item panel's version query: the version service tells the item's
// current version, which names the archive to download.
#include <algorithm>

#include "app/Common.h"
#include "catalogue/sysobj3.h"
#include "panels/Unit2.h"
#include "platform/CodePage.h"

using platform::AnsiText;

void TForm2::tmr1Timer() {
  KeepEnabled = false;
  SetCaption(vision, AnsiText("正在获取版本信息"));
  tmr1.SetEnabled(false);
  PrepareServiceRequest(slhtpcl1, slcntxt1, AppState().VersionUrl + ItemKey);
  VersionReply.LimitBody(slhtpcl1);
  slhtpcl1.StartGet();
  VersionReply.Reset();
}

void TForm2::slhtpcl1DocBegin() { VersionReply.Begin(slhtpcl1, ReplyFile, "unit2slhtpcl1DocBegin"); }

void TForm2::slhtpcl1DocEnd() { VersionReply.End(slhtpcl1); }

void TForm2::slhtpcl1RequestDone() {
  if (!VersionReply.Complete(slhtpcl1)) {
    SetCaption(vision, AnsiText("获取版本号失败"));
    return;
  }
  // Each panel reads the body of its own request only.
  const std::string& body = VersionReply.Body();
  try {
    AnsiString version = body;
    version.erase(std::remove(version.begin(), version.end(), '"'), version.end());
    SetCaption(vision, version);
    if (SysObj) SysObj->SoftVersion = Caption(vision);
    AnsiString zip = Caption(vision);
    zip.erase(std::remove(zip.begin(), zip.end(), '.'), zip.end());
    ZipName = zip + ".zip";
    MlSkinButton1->setEnabled(true);
  } catch (...) {
    LogCurrentError("unit2slhtpcl1RequestDone");
    SetCaption(vision, AnsiText("获取版本号失败"));
  }
}
