#include "core/ServiceClient.h"

#include <cstdlib>

#include "core/ProxySettings.h"
#include "core/ReplyName.h"
#include "core/RunLog.h"
#include "core/WorkingFiles.h"
#include "net/async/AioException.h"
#include "net/async/Url.h"
#include "platform/Files.h"

namespace {

// The services' certificates are checked only when FENWIX_CA_FILE names the
// certificates to trust; otherwise nothing is checked, as always.
void ApplyServiceTrust(net::TSslContext& context) {
  const char* file = std::getenv("FENWIX_CA_FILE");
  context.SslCAFile = file ? file : "";
  context.SslVerifyPeer = !context.SslCAFile.empty();
}

// One run-log line when the trusted certificates cannot be loaded (every
// HTTPS request then fails its handshake); a file is looked at once.
void ReportUnusableTrustFile(const AnsiString& file) {
  static AnsiString checked;
  if (file.empty() || file == checked) return;
  checked = file;
  const AnsiString problem = net::SslCAFileProblem(file);
  if (!problem.empty()) WriteLog("FENWIX_CA_FILE cannot be loaded, HTTPS requests will fail: " + problem);
}

}  // namespace

void ConfigureServiceClient(net::TSslHttpClient& client, net::TSslContext& context) {
  context.ApplyProgramSettings();
  ApplyServiceTrust(context);
  client.ApplyProgramSettings();
  client.SetSslContext(&context);
}

void PrepareServiceRequest(net::TSslHttpClient& client, net::TSslContext& context, const AnsiString& url) {
  client.URL = url;
  client.AcceptLanguage = "en, fr";
  client.Connection = "Keep-Alive";
  ApplyServiceTrust(context);
  ReportUnusableTrustFile(context.SslCAFile);
  const std::optional<ProxyChoice> proxy = ProxyFor(url);
  client.Proxy = proxy ? proxy->host : AnsiString();
  client.ProxyPort = proxy ? proxy->port : AnsiString("80");
  client.ProxyUsername = proxy ? proxy->user : AnsiString();
  client.ProxyPassword = proxy ? proxy->password : AnsiString();
}

AnsiString ReplyFileName(const net::THttpClient& client) {
  const AnsiString& type = client.ContentType();
  AnsiString name = client.DocumentName();
  if (type == "image/gif")
    net::ReplaceExtension(name, "gif");
  else if (type == "image/jpeg")
    net::ReplaceExtension(name, "jpg");
  else if (type == "image/bmp")
    net::ReplaceExtension(name, "bmp");
  return name;
}

// Writes the body to the reply file and keeps it in memory as well. A write
// to the file that fails raises, like any failing file write. Past the
// ceiling the rest of the body is taken and dropped, so the request still
// ends normally, and what was kept is released.
class ReplyDocument::TeeStream : public net::TStream {
 public:
  TeeStream(const AnsiString& path, std::string& body, size_t ceiling, bool& overflow)
      : file_(path, net::TFileStream::Mode::Create),
        body_(body),
        ceiling_(ceiling),
        overflow_(overflow),
        path_(path) {}
  int64_t Write(const char* data, int64_t len) override {
    if (overflow_) return len;
    if (static_cast<uint64_t>(len) > ceiling_ - body_.size()) {
      overflow_ = true;
      std::string().swap(body_);
      return len;
    }
    if (file_.Write(data, len) != len) throw EFileError("Cannot write to file " + path_);
    body_.append(data, static_cast<size_t>(len));
    return len;
  }
  int64_t Read(char*, int64_t) override { return 0; }
  int64_t Size() const override { return static_cast<int64_t>(body_.size()); }
  void SetSize(int64_t) override {}
  int64_t Position() const override { return static_cast<int64_t>(body_.size()); }
  void Seek(int64_t) override {}

 private:
  net::TFileStream file_;
  std::string& body_;
  size_t ceiling_;
  bool& overflow_;
  AnsiString path_;
};

ReplyDocument::ReplyDocument(size_t ceiling) : ceiling_(ceiling) {}
ReplyDocument::~ReplyDocument() = default;

void ReplyDocument::Reset() {
  arrived_ = stored_ = overflow_ = false;
  fileName_.clear();
  body_.clear();
  stream_.reset();
}

void ReplyDocument::Begin(net::THttpClient& client, AnsiString& nameCell, const AnsiString& tag,
                          const AnsiString& usualName) {
  arrived_ = true;
  stored_ = overflow_ = false;
  body_.clear();
  nameCell = OwnReplyFileName(ReplyFileName(client), usualName);
  fileName_ = nameCell;
  try {
    stream_ = std::make_unique<TeeStream>(WorkingDir() + "\\" + fileName_, body_, ceiling_, overflow_);
    client.ReceiveStream = stream_.get();
    stored_ = true;
  } catch (const Exception& e) {
    LogError(tag, e);
  }
}

void ReplyDocument::End(net::THttpClient& client) {
  if (client.ReceiveStream) {
    client.ReceiveStream = nullptr;
    stream_.reset();
  }
}

bool ReplyDocument::Complete(const net::THttpClient& client) const {
  if (!arrived_ || client.RequestDoneError() != 0 || overflow_) return false;
  // An error page, or a redirect left over at the limit, is no answer.
  if (client.StatusCode() < 200 || client.StatusCode() > 299) return false;
  // Without a file the client dropped the body; its count still tells
  // whether there was one.
  return stored_ ? !body_.empty() : client.RcvdCount() > 0;
}

const std::string& ReplyDocument::Body() const {
  if (!stored_) throw EFileError("Cannot open file " + WorkingDir() + "\\" + fileName_);
  return body_;
}

ServiceRequest::ServiceRequest(const char* clientName, size_t ceiling, AnsiString& replyFileName,
                               const char* fileTag, const char* doneTag, std::function<void()> onDone)
    : replyFileName_(replyFileName),
      fileTag_(fileTag),
      doneTag_(doneTag),
      onDone_(std::move(onDone)),
      reply_(ceiling) {
  client_.Name = clientName;
  ConfigureServiceClient(client_, context_);
  client_.OnDocBegin = [this](net::THttpClient*) {
    reply_.Begin(client_, replyFileName_, fileTag_, usualName_);
  };
  client_.OnDocEnd = [this](net::THttpClient*) { reply_.End(client_); };
  client_.OnRequestDone = [this](net::THttpClient*, net::THttpRequest, uint16_t) { RequestDone(); };
}

ServiceRequest::~ServiceRequest() { ReleaseUsualName(); }

void ServiceRequest::Start(const AnsiString& url) {
  PrepareServiceRequest(client_, context_, url);
  reply_.LimitBody(client_);
  AnsiString proto, user, password, host, port, path;
  net::SplitUrl(url, proto, user, password, host, port, path);
  // Claimed before the start, so no reply of another request can take the
  // name; a start refused as busy leaves the running request's claim alone.
  const bool claimedBefore = running_;
  if (!claimedBefore) ClaimUsualName(net::DeriveDocumentName(path));
  try {
    client_.StartGet();
  } catch (...) {
    if (!claimedBefore) ReleaseUsualName();
    throw;
  }
  if (claimedBefore) {
    ReleaseUsualName();
    ClaimUsualName(net::DeriveDocumentName(path));
  }
  // Only now: a StartGet refused as busy leaves the running request writing
  // into this reply.
  reply_.Reset();
}

void ServiceRequest::ClaimUsualName(const AnsiString& name) {
  usualName_ = name;
  running_ = true;
  ClaimReplyName(name);
}

void ServiceRequest::ReleaseUsualName() {
  if (!running_) return;
  running_ = false;
  ReleaseReplyName(usualName_);
}

void ServiceRequest::RequestDone() {
  ReleaseUsualName();
  // A server that answered with an error status, or a proxy that could not
  // be reached or refused the request, is reported once; the handlers then
  // treat the reply as none.
  if (client_.ProxyFailed())
    LogError(doneTag_, net::EHttpException(
                           "Proxy " + client_.Proxy + ":" + client_.ProxyPort + ": " + client_.ReasonPhrase(),
                           client_.RequestDoneError()));
  const int status = client_.StatusCode();
  if (client_.RequestDoneError() == 0 && (status < 200 || status > 299))
    LogError(doneTag_, net::EHttpException("HTTP/" + client_.ResponseVersion() + " " +
                                               std::to_string(status) + " " + client_.ReasonPhrase(),
                                           status));
  onDone_();
}
