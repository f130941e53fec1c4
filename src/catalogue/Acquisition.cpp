// The catalogue request of the main window: on the first start of a day the
// catalogue comes from the service, is decoded and kept in the cache.
#include "catalogue/Acquisition.h"

#include "app/Common.h"
#include "app/frmLogin.h"
#include "catalogue/CatalogueCache.h"
#include "platform/CodePage.h"

void GetSysObjFormUrl(TLoginForm& form) {
  PrepareServiceRequest(form.slhtpcl1, form.slcntxt1, AppState().CatalogueUrl);
  form.CatalogueReply.LimitBody(form.slhtpcl1);
  form.slhtpcl1.StartGet();
  form.CatalogueReply.Reset();
}

void TLoginForm::slhtpcl1DocBegin() { CatalogueReply.Begin(slhtpcl1, DocFile, "frmloginslhtpcl1DocBegin"); }

void TLoginForm::slhtpcl1DocEnd() { CatalogueReply.End(slhtpcl1); }

void TLoginForm::slhtpcl1RequestDone() {
  // A reply cut short or empty is no catalogue: it must not replace the cache.
  if (!CatalogueReply.Complete(slhtpcl1)) {
    ShowMessage(platform::AnsiText("获取下载信息失败"));
    return;
  }
  // A reply whose file could not be made cannot be read: that error goes to
  // the client's background handling.
  const std::string& body = CatalogueReply.Body();
  ApplicationState& state = AppState();
  try {
    // Invalid UTF-8 anywhere gives an empty catalogue.
    std::u16string text;
    if (!platform::TryUtf8ToUtf16(body, text)) text.clear();
    state.CatalogueText = platform::Utf16ToAnsi(text);
    ResetCacheFile();
    AppendCacheLine(ScrambleText(state.CatalogueText));
  } catch (...) {
    LogCurrentError("frmloginslhtpcl1RequestDone");
  }
}
