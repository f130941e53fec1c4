#include "catalogue/CatalogueRequest.h"

#include "catalogue/CatalogueCache.h"
#include "core/ApplicationState.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "platform/CodePage.h"

CatalogueRequest::CatalogueRequest(AnsiString& replyFileName) : replyFileName_(replyFileName) {
  // The name its error texts carry, as the run log has always shown it.
  client_.Name = "slhtpcl1";
  ConfigureServiceClient(client_, context_);
  client_.OnDocBegin = [this](net::THttpClient*) { DocBegin(); };
  client_.OnDocEnd = [this](net::THttpClient*) { DocEnd(); };
  client_.OnRequestDone = [this](net::THttpClient*, net::THttpRequest, uint16_t) { RequestDone(); };
}

void CatalogueRequest::Start() {
  PrepareServiceRequest(client_, context_, AppState().CatalogueUrl);
  reply_.LimitBody(client_);
  client_.StartGet();
  reply_.Reset();
}

void CatalogueRequest::DocBegin() { reply_.Begin(client_, replyFileName_, logtag::CatalogueReplyFile); }

void CatalogueRequest::DocEnd() { reply_.End(client_); }

void CatalogueRequest::RequestDone() {
  // A reply cut short or empty is no catalogue: it must not replace the cache.
  if (!reply_.Complete(client_)) {
    ShowMessage(platform::AnsiText("获取下载信息失败"));
    return;
  }
  // A reply whose file could not be made cannot be read: that error goes to
  // the client's background handling.
  const std::string& body = reply_.Body();
  ApplicationState& state = AppState();
  try {
    // Invalid UTF-8 anywhere gives an empty catalogue.
    std::u16string text;
    if (!platform::TryUtf8ToUtf16(body, text)) text.clear();
    state.CatalogueText = platform::Utf16ToAnsi(text);
    ResetCacheFile();
    AppendCacheLine(ScrambleText(state.CatalogueText));
  } catch (...) {
    LogCurrentError(logtag::CatalogueReply);
  }
}
