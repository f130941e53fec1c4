#include "catalogue/CatalogueRequest.h"

#include "catalogue/CatalogueCache.h"
#include "core/LogTags.h"
#include "core/RunLog.h"
#include "platform/CodePage.h"

CatalogueRequest::CatalogueRequest(AnsiString& replyFileName, const Settings& settings, Catalogue& catalogue)
    : settings_(settings),
      catalogue_(catalogue),
      request_(logtag::CatalogueClient, CatalogueReplyCeiling, replyFileName, logtag::CatalogueReplyFile,
               logtag::CatalogueReply, [this] { RequestDone(); }) {}

void CatalogueRequest::Start() { request_.Start(settings_.CatalogueUrl); }

void CatalogueRequest::RequestDone() {
  // A reply cut short or empty is no catalogue: it must not replace the cache.
  if (!request_.Complete()) {
    ShowMessage(platform::AnsiText("获取下载信息失败"));
    return;
  }
  // A reply whose file could not be made cannot be read: that error goes to
  // the client's background handling.
  const std::string& body = request_.Body();
  try {
    // Invalid UTF-8 anywhere gives an empty catalogue.
    std::u16string text;
    if (!platform::TryUtf8ToUtf16(body, text)) text.clear();
    catalogue_.Text = platform::Utf16ToAnsi(text);
    ResetCacheFile();
    AppendCacheLine(ScrambleText(catalogue_.Text));
  } catch (...) {
    LogCurrentError(logtag::CatalogueReply);
  }
}
