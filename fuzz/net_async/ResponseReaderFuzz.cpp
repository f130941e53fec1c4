// Feeds arbitrary bytes to the HTTP client's response reader as if they
// arrived on an open connection, in pieces of varying size, then closes the
// connection and runs the posted messages. Checks the event contract: the
// document events pair up, the body bytes delivered add up to RcvdCount and
// the stream holds them, and OnRequestDone comes exactly once; and the limits:
// a partial header line and the header never grow past their caps, and no
// body byte passes MaxBodySize. The first byte picks the piece size, the
// request version and the method. Inputs are short, so two escapes reach the
// limits: FF FD hi lo at the start sets MaxBodySize to hi*256+lo, and
// FF FF b n anywhere stands for (n+1)*1024 bytes b (2 MiB in all at most).
#include <QCoreApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "net/async/HttpClient.h"
#include "platform/qt/QtEventLoop.h"

namespace net {

// The transport seam: drives a client without a socket or an event loop.
class HttpClientProbe {
 public:
  static void Run(THttpClient& c, const uint8_t* data, size_t size) {
    const uint8_t control = size > 0 ? data[0] : 0;
    if (size > 0) {
      ++data;
      --size;
    }
    if (size >= 4 && data[0] == 0xFF && data[1] == 0xFD) {
      c.MaxBodySize = data[2] * 256 + data[3];
      data += 4;
      size -= 4;
    }
    const std::string bytes = Expand(data, size);
    data = reinterpret_cast<const uint8_t*>(bytes.data());
    size = bytes.size();
    // Expanded inputs come in proportionally larger pieces, so a run stays fast.
    const size_t piece = (1 + (control & 0x3F) * 37) * (1 + size / 4096);
    c.SetRequestVer(control & 0x40 ? "1.1" : "1.0");
    c.Handle();
    c.PrepareRequest(control & 0x80 ? THttpRequest::httpHEAD : THttpRequest::httpGET);
    c.connected_ = true;
    c.SetState(THttpState::httpConnected);
    c.lineHandler_ = THttpClient::LineHandler::Header;
    c.SetState(THttpState::httpWaitingHeader);
    // Once the client has dropped the connection nothing more arrives.
    const int closes = c.closeCount_;
    try {
      for (size_t pos = 0; pos < size && c.closeCount_ == closes; pos += piece) {
        size_t n = std::min(piece, size - pos);
        if (c.rcvBuf_.size() - c.rcvCnt_ < n + 1) c.rcvBuf_.resize(c.rcvCnt_ + n + 8193);
        std::memcpy(c.rcvBuf_.data() + c.rcvCnt_, data + pos, n);
        c.rcvCnt_ += n;
        c.rcvBuf_[c.rcvCnt_] = 0;
        c.ProcessReceived();
        if (c.lineHandler_ == THttpClient::LineHandler::Header &&
            c.rcvCnt_ > THttpClient::kMaxResponseLine + 1)
          std::abort();  // a partial header line past its cap
        if (c.headerBytes_ > THttpClient::kMaxResponseHeader && c.requestDoneError_ != 10) std::abort();
      }
      if (c.closeCount_ == closes && c.state_ != THttpState::httpReady) c.SocketSessionClosed(0);
    } catch (const Exception&) {
      c.Abort();  // what the background-exception path does
    }
    // The loop's part: set-ready, then the request-done it posts (a pass
    // sends only what was queued when it began).
    for (int pass = 0; pass < 4; ++pass) QCoreApplication::sendPostedEvents();
  }

 private:
  static std::string Expand(const uint8_t* data, size_t size) {
    std::string out;
    for (size_t i = 0; i < size; ++i) {
      if (i + 3 < size && data[i] == 0xFF && data[i + 1] == 0xFF) {
        // Enough to pass the header cap, bounded so a run stays fast.
        size_t n =
            std::min<size_t>((data[i + 3] + 1u) * 1024u, (2u << 20) - std::min<size_t>(out.size(), 2u << 20));
        out.append(n, static_cast<char>(data[i + 2]));
        i += 3;
      } else {
        out += static_cast<char>(data[i]);
      }
    }
    return out;
  }
};

}  // namespace net

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static int argc = 1;
  static char name[] = "fuzz_net_async";
  static char* argv[] = {name, nullptr};
  static QCoreApplication app(argc, argv);
  static platform::QtEventLoop loop;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace net;
  struct Cleanup {
    ~Cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  } cleanup;  // runs after the client is gone: its hidden window is deleted later
  THttpClient client;
  client.FollowRelocation = false;  // never connect anywhere
  TMemoryStream stream;
  int docBegin = 0, docEnd = 0, done = 0;
  int64_t delivered = 0;
  uint16_t error = 0;
  client.OnDocBegin = [&](THttpClient* c) {
    ++docBegin;
    c->ReceiveStream = &stream;
  };
  client.OnDocData = [&](THttpClient*, const char*, int len) {
    if (len <= 0 || docBegin != docEnd + 1) std::abort();
    delivered += len;
  };
  client.OnDocEnd = [&](THttpClient*) { ++docEnd; };
  client.OnRequestDone = [&](THttpClient*, THttpRequest, uint16_t e) {
    ++done;
    error = e;
  };
  HttpClientProbe::Run(client, data, size);
  if (done != 1) std::abort();
  if (docBegin != docEnd || docBegin > 1) std::abort();
  if (stream.Size() != delivered) std::abort();
  if (error != 3 && client.RcvdCount() != delivered) std::abort();  // Abort clears the count
  if (client.State() != THttpState::httpReady) std::abort();
  if (client.MaxBodySize > 0 && delivered > client.MaxBodySize) std::abort();
  size_t headerSize = 0;
  for (const AnsiString& line : client.ReceivedHeader()) headerSize += line.size();
  if (headerSize > THttpClient::kMaxResponseHeader) std::abort();
  if ((error == 10 || error == 11) && client.ReasonPhrase().empty()) std::abort();
  return 0;
}
