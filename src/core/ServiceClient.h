#pragma once
// What every asynchronous client of the program shares: its fixed settings
// and the handling of one reply document.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "net/async/HttpClient.h"
#include "net/async/SslContext.h"
#include "net/async/Stream.h"
#include "platform/Exception.h"

// Gives a client and its TLS context the program's fixed settings (with the
// peer check of PrepareServiceRequest) and joins them.
void ConfigureServiceClient(net::TSslHttpClient& client, net::TSslContext& context);

// Set before every request: URL, "en, fr", "Keep-Alive", the proxy the
// environment gives for the URL (ProxyFor), and the peer check: off, or,
// when the environment variable FENWIX_CA_FILE names a PEM file, against
// only the certificates in it and the URL's host. A file that cannot be
// loaded makes every request fail its handshake (one run-log line).
void PrepareServiceRequest(net::TSslHttpClient& client, net::TSslContext& context, const AnsiString& url);

// The file name a reply is stored under: the client's DocumentName, with the
// extension of an image content type (exact comparison) where it has one.
AnsiString ReplyFileName(const net::THttpClient& client);

// The most bytes of a reply body kept in memory; a longer body counts as no
// reply at all.
inline constexpr size_t VersionReplyCeiling = size_t{1} << 20;
inline constexpr size_t CatalogueReplyCeiling = size_t{256} << 20;

// The reply document of one request. Its body is stored in the working
// directory under the reply's file name and also kept for the request that
// received it, so concurrent requests of the same service never read each
// other's replies and an older file is never taken for this request's answer.
class ReplyDocument {
 public:
  // ceiling: the longest body kept; past it nothing more is stored.
  explicit ReplyDocument(size_t ceiling);
  ~ReplyDocument();
  ReplyDocument(const ReplyDocument&) = delete;
  ReplyDocument& operator=(const ReplyDocument&) = delete;

  // Right after StartGet has started a request: forgets the previous
  // request's reply. Never before it: a StartGet refused as busy leaves the
  // running request writing into this reply.
  void Reset();
  // Document begin: names the reply into nameCell and creates its file
  // anew, which then receives the body. A file that cannot be created is
  // logged with tag (no message); the body is then not stored.
  // The name is OwnReplyFileName of the reply's name and usualName.
  void Begin(net::THttpClient& client, AnsiString& nameCell, const AnsiString& tag,
             const AnsiString& usualName);
  // Document end: closes the file and clears the client's stream.
  void End(net::THttpClient& client);

  // Request done: whether a whole document arrived for this request. Not
  // when no document began, when the request ended with an error (a body cut
  // short ends with one), when the final status is not a success (2xx), when
  // the body is empty or longer than the ceiling.
  bool Complete(const net::THttpClient& client) const;
  // Before StartGet: the client ends a body past the ceiling at once
  // instead of reading it to its end.
  void LimitBody(net::THttpClient& client) const { client.MaxBodySize = static_cast<int64_t>(ceiling_); }
  // The body as stored. Raises EFileError (the file cannot be opened) when
  // the document arrived but its file could not be created.
  const std::string& Body() const;

 private:
  class TeeStream;
  size_t ceiling_;
  bool arrived_ = false;
  bool stored_ = false;
  bool overflow_ = false;
  AnsiString fileName_;
  std::string body_;
  std::unique_ptr<TeeStream> stream_;
};

// One request of a window to a service, on a client of its own: the client
// with its fixed settings, its TLS context and the reply document.
class ServiceRequest {
 public:
  // clientName: the name its error texts carry. replyFileName: the cell told
  // the reply's file name; fileTag: the log tag of a reply file that cannot be
  // made; doneTag: the log tag under which a final status that is not a
  // success, or a proxy's failure, is reported. onDone runs when the request has ended, whatever
  // the outcome.
  ServiceRequest(const char* clientName, size_t ceiling, AnsiString& replyFileName, const char* fileTag,
                 const char* doneTag, std::function<void()> onDone);
  ~ServiceRequest();
  ServiceRequest(const ServiceRequest&) = delete;
  ServiceRequest& operator=(const ServiceRequest&) = delete;

  // Starts a GET of url and returns; the previous reply is forgotten once the
  // new request runs. Raises EHttpException while a request still runs.
  void Start(const AnsiString& url);
  // In onDone: whether a whole reply with a success status arrived
  // (ReplyDocument::Complete), and its body (ReplyDocument::Body).
  bool Complete() const { return reply_.Complete(client_); }
  const std::string& Body() const { return reply_.Body(); }

  net::TSslHttpClient& Client() { return client_; }
  const net::TSslHttpClient& Client() const { return client_; }

 private:
  // The reply name this request's URL gives while it runs, so that other
  // requests' replies keep off it.
  void ClaimUsualName(const AnsiString& name);
  void ReleaseUsualName();
  void RequestDone();

  AnsiString& replyFileName_;
  const char* fileTag_;
  const char* doneTag_;
  std::function<void()> onDone_;
  AnsiString usualName_;
  bool running_ = false;
  // The context outlives its client.
  net::TSslContext context_;
  net::TSslHttpClient client_;
  ReplyDocument reply_;
};
