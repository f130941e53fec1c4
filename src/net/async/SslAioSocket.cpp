/*
 * Runs a TLS client between the asynchronous socket and its user, with the engine working over a
 * memory buffer pair. Ciphertext read from the socket goes into the network side, and Drive
 * advances the handshake and then reads. Decrypted bytes collect in rxPlain_ until DeliverPlain
 * hands them on, while the user's plaintext waits in plainQueue_ until FlushPlain feeds it to the
 * engine once the handshake is done. FlushNetworkOut moves the engine's output into the base send
 * queue. Deferred reads, writes and closes are posted as messages, each guarded by a flag so at
 * most one of a kind is queued. A process-wide session store, keyed by host, port, trust and CA
 * file, lets a connection resume another's session or wait for it.
 */
#include "net/async/SslAioSocket.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>

#include "net/async/SslSessionStore.h"
#include "platform/SocketNotifier.h"
#include "platform/WinSockCodes.h"

namespace net {

// The library hands over each session the server grants (with TLS 1.3 after
// the handshake, as tickets arrive); the store keeps those of connections
// whose peer check passed.
int TCustomSslAioSocket::NewSessionCallback(SSL* ssl, SSL_SESSION* session) {
  auto* socket = static_cast<TCustomSslAioSocket*>(SSL_get_app_data(ssl));
  // Returning 0 leaves the session with the library. That happens for a socket not bound to this
  // engine, for a context without client caching (empty key), or when the peer check failed, so
  // unverified sessions are never shared.
  if (!socket || socket->ssl_ != ssl || socket->sessionKey_.empty() || !socket->PeerCheckPassed()) return 0;
  TSslSessionStore::Instance().Put(socket->sessionKey_, session);
  return 1;  // the store keeps the reference
}

TCustomSslAioSocket::TCustomSslAioSocket() = default;

TCustomSslAioSocket::~TCustomSslAioSocket() {
  destroying_ = true;
  // Frees the engine and cancels any wait or leading role, so the store holds no wake-up pointing
  // at a dead object.
  ResetSslSession();
}

// Six ids on top of the base ones, matching the +6 in MsgHandlersCount.
void TCustomSslAioSocket::AllocateMsgHandlers() {
  TCustomAioSocket::AllocateMsgHandlers();
  msgTunnel_ = AllocateMsg();
  msgSslRead_ = AllocateMsg();
  msgSslWrite_ = AllocateMsg();
  msgSslClose_ = AllocateMsg();
  msgSslRenegotiate_ = AllocateMsg();
  msgSslInternal_ = AllocateMsg();
}

// Each handler clears its posted flag first so a later PostSynthetic can queue again. The socket
// is rechecked because it may have closed between posting and delivery.
bool TCustomSslAioSocket::WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (msg == msgSslRead_) {
    readPosted_ = false;
    if (HSocket() >= 0 && TlsActive()) Do_FD_READ(0);
  } else if (msg == msgSslWrite_) {
    writePosted_ = false;
    if (HSocket() >= 0) Do_FD_WRITE(0);
  } else if (msg == msgSslClose_) {
    closePosted_ = false;
    if (HSocket() >= 0) HandleClose(networkError_);
  } else if (msg == msgSslRenegotiate_) {
    Close();
  } else if (msg == msgSslInternal_) {
    // the session waited for is there, or will not come
    if (waiting_ && HSocket() >= 0) Drive();
  } else if (msg == msgTunnel_) {
    // the proxy tunnel is not built
  } else {
    return TCustomAioSocket::WndProc(msg, wParam, lParam);
  }
  return true;
}

// Coalesces posts: the flag is cleared only by WndProc or ResetSslSession.
void TCustomSslAioSocket::PostSynthetic(uint32_t msg, bool& posted) {
  if (posted) return;
  posted = true;
  PostMsg(msg);
}

void TCustomSslAioSocket::TriggerSessionConnected(int err) {
  // Plain sockets, failed connects and connections whose engine already exists (a tunnel that
  // called StartTlsOnConnection) only get the base event.
  if (!SslEnable || err != 0 || ssl_) {
    TCustomAioSocket::TriggerSessionConnected(err);
    return;
  }
  // The user sends its request now; it waits in the plaintext queue.
  TCustomAioSocket::TriggerSessionConnected(err);
  // The user's connect handler may have closed the socket or switched TLS off.
  if (HSocket() < 0 || !SslEnable) return;
  StartTlsOnConnection();
}

// On any failure the socket is put back to plain, its TLS state freed and the connection aborted
// with WSAECONNABORTED before the error is rethrown.
void TCustomSslAioSocket::StartTlsOnConnection() {
  SslEnable = true;
  try {
    StartSslHandshake();
  } catch (...) {
    SslEnable = false;
    ResetSslSession();
    InternalClose(false, platform::WSAECONNABORTED);
    throw;
  }
}

void TCustomSslAioSocket::StartSslHandshake() {
  if (!SslContext) throw ESslContextException("SSL requires a context object");
  // The phase is set before the engine exists, so Drive, called later by the wait's end, knows to
  // run the handshake.
  phase_ = THandshakePhase::InProgress;
  SslMode = TSslMode::sslModeClient;
  if (!SslContext->Context()) SslContext->InitContext();
  InitSslConnection();
  // A held-back hello is sent later by Drive, from msgSslInternal_, the timer or arriving data.
  if (waiting_) return;
  Drive();
}

void TCustomSslAioSocket::BeginSessionWait() {
  waiting_ = true;
  // The store's wake-up only posts a message, so Drive runs from the message loop, not inside the
  // store's call.
  waitId_ = TSslSessionStore::Instance().Wait(sessionKey_, [this] { PostMsg(msgSslInternal_); });
  // The timer is made once and reused by every later wait of this socket.
  if (!waitTimer_) {
    waitTimer_ = std::make_unique<platform::Timer>();
    waitTimer_->SetEnabled(false);
    waitTimer_->SetInterval(kSessionWaitMs);
    waitTimer_->OnTimer = [this] {
      waitTimer_->SetEnabled(false);
      if (waiting_ && HSocket() >= 0) Drive();
    };
  }
  waitTimer_->SetEnabled(true);
}

void TCustomSslAioSocket::EndSessionWait() {
  if (!waiting_) return;
  waiting_ = false;
  TSslSessionStore::Instance().CancelWait(waitId_);
  waitId_ = 0;
  if (waitTimer_) waitTimer_->SetEnabled(false);
  if (!ssl_) return;
  // After the wait, the session stored meanwhile is offered. Without one, this connection becomes
  // the full handshake others wait on.
  if (!OfferStoredSession()) {
    leading_ = true;
    TSslSessionStore::Instance().BeginHandshake(sessionKey_);
  }
}

void TCustomSslAioSocket::EndLeading() {
  if (!leading_) return;
  leading_ = false;
  // Lets the store wake connections waiting on this key.
  TSslSessionStore::Instance().EndHandshake(sessionKey_);
}

void TCustomSslAioSocket::InitSslConnection() {
  std::lock_guard lock(SslContext->Lock());
  // A leading role left from a previous connection ends here, and the key is cleared so
  // OfferStoredSession computes it anew.
  EndLeading();
  sessionKey_.clear();
  ERR_clear_error();
  ssl_ = SSL_new(SslContext->Context());
  if (!ssl_) throw ESslException("Error on creating the Ssl object\r\n" + SslErrorQueueText());
  if (BIO_new_bio_pair(&internalBio_, 0, &networkBio_, 0) != 1) {
    // The engine is freed here, since no buffer has been handed to it yet.
    ResetSslSession();
    throw ESslException("Creating BIOs failed");
  }
  if (!SSL_set_app_data(ssl_, this)) throw ESslException("SSL_set_ex_data failed");
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  SSL_set_connect_state(ssl_);
  // Without verification no server name is sent and no certificate is
  // checked, as the program always did.
  SetUpPeerCheck();
  // The peer check runs first because verifying_ is part of the key. An empty key means the
  // context keeps no client sessions, so there is nothing to wait for or lead.
  if (!OfferStoredSession() && !sessionKey_.empty()) {
    if (TSslSessionStore::Instance().HandshakeUnderWay(sessionKey_)) {
      BeginSessionWait();
    } else {
      leading_ = true;
      TSslSessionStore::Instance().BeginHandshake(sessionKey_);
    }
  }
  // The engine owns the buffer pair's TLS side from here on.
  SSL_set_bio(ssl_, internalBio_, internalBio_);
  rxPlain_.clear();
  rxPlainPos_ = 0;
  networkError_ = 0;
  // Also resets read-side state for a connection reusing this object.
  peerClosed_ = shutdownInProgress_ = false;
}

void TCustomSslAioSocket::SetUpPeerCheck() {
  // Taken from the mode the engine inherited from its context.
  verifying_ = (SSL_get_verify_mode(ssl_) & SSL_VERIFY_PEER) != 0;
  peerHostBound_ = false;
  if (!verifying_) return;
  AnsiString host = SslPeerHost;
  // Strips brackets from an IPv6 literal: "[::1]" becomes "::1". A bare "[]" is kept as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // With no host, peerHostBound_ stays false and PeerCheckPassed fails the handshake.
  if (host.empty()) return;
  // Sixteen bytes hold either an IPv4 or an IPv6 address.
  unsigned char address[16];
  bool isAddress =
      inet_pton(AF_INET, host.c_str(), address) == 1 || inet_pton(AF_INET6, host.c_str(), address) == 1;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  if (isAddress) {
    peerHostBound_ = X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str()) == 1;
  } else {
    SSL_set_hostflags(ssl_, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    peerHostBound_ = SSL_set1_host(ssl_, host.c_str()) == 1;
    // Servers with several names pick the certificate by it; addresses are never sent.
    if (peerHostBound_) SSL_set_tlsext_host_name(ssl_, host.c_str());
  }
  // Drops errors left by a failed bind; a false peerHostBound_ already records the failure.
  ERR_clear_error();
}

bool TCustomSslAioSocket::OfferStoredSession() {
  // The key is made once per connection, and the new-session callback is registered only on
  // contexts that cache client sessions.
  if (sessionKey_.empty()) {
    SSL_CTX* ctx = SslContext->Context();
    if (!(SSL_CTX_get_session_cache_mode(ctx) & SSL_SESS_CACHE_CLIENT)) return false;
    SSL_CTX_sess_set_new_cb(ctx, &TCustomSslAioSocket::NewSessionCallback);
    // With no peer host or port set, the connected address and port key the session.
    const AnsiString& host = SslPeerHost.empty() ? Addr() : SslPeerHost;
    const AnsiString& port = SslPeerPort.empty() ? Port() : SslPeerPort;
    sessionKey_ = TSslSessionStore::Key(host, port, verifying_, SslContext->ContextCAFile());
  }
  bool offered = false;
  if (SSL_SESSION* session = TSslSessionStore::Instance().Find(sessionKey_))
    offered = SSL_set_session(ssl_, session) == 1;
  ERR_clear_error();
  return offered;
}

// A verified handshake must have checked a certificate against the trusted
// ones and the host; the engine lets a peer without a certificate (anonymous
// ciphers) through, and a connection without a host has nothing to match.
bool TCustomSslAioSocket::PeerCheckPassed() const {
  // Unverified connections always pass.
  if (!verifying_) return true;
  return peerHostBound_ && SSL_get0_peer_certificate(ssl_) != nullptr &&
         SSL_get_verify_result(ssl_) == X509_V_OK;
}

void TCustomSslAioSocket::ResetSslSession() {
  EndLeading();
  // Cancelled directly rather than through EndSessionWait, which would offer a session and start
  // leading.
  if (waiting_) {
    waiting_ = false;
    TSslSessionStore::Instance().CancelWait(waitId_);
    waitId_ = 0;
    if (waitTimer_) waitTimer_->SetEnabled(false);
  }
  // A peer that ended with its close notification ended the connection
  // cleanly, though ours was not sent: the engine would otherwise mark the
  // session as not resumable when it is freed.
  if (ssl_ && (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN))
    SSL_set_shutdown(ssl_, SSL_RECEIVED_SHUTDOWN | SSL_SENT_SHUTDOWN);
  // Before SSL_set_bio the engine does not own the TLS side yet, so on an early failure that
  // buffer is freed alone. The network side is always freed separately.
  if (ssl_)
    SSL_free(ssl_);  // frees the TLS side of the pair too
  else if (internalBio_)
    BIO_free(internalBio_);
  if (networkBio_) BIO_free(networkBio_);
  ssl_ = nullptr;
  internalBio_ = networkBio_ = nullptr;
  sessionKey_.clear();
  phase_ = THandshakePhase::None;
  plainQueue_.Clear();
  rxPlain_.clear();
  rxPlainPos_ = 0;
  // How the last connection ended must not refuse the next one's request,
  // which is queued from OnSessionConnected before its handshake is set up.
  networkError_ = 0;
  peerClosed_ = shutdownInProgress_ = false;
  readPosted_ = writePosted_ = closePosted_ = false;
}

// Drains all engine output in 16 KiB chunks into the base send buffer, bypassing this class's
// plaintext override, and then tries one send.
void TCustomSslAioSocket::FlushNetworkOut() {
  if (!networkBio_) return;
  char buffer[16384];
  bool any = false;
  for (;;) {
    int n = BIO_read(networkBio_, buffer, sizeof buffer);
    if (n <= 0) break;
    TCustomAioSocket::PutDataInSendBuffer(buffer, n);
    any = true;
  }
  if (any && HSocket() >= 0) TryToSend();
}

void TCustomSslAioSocket::Drive() {
  if (!ssl_) return;
  // Drive ending the wait is what lets arriving data or the timer release a held-back hello.
  EndSessionWait();  // whatever comes first ends the wait
  if (phase_ == THandshakePhase::InProgress) {
    ERR_clear_error();
    int r = SSL_do_handshake(ssl_);
    // The handshake completed but the certificate or host did not check out. Any pending output
    // (such as an alert) is flushed and the connection closed.
    if (r == 1 && !PeerCheckPassed()) {
      EndLeading();
      phase_ = THandshakePhase::Failed;
      ERR_clear_error();
      FlushNetworkOut();
      PostSynthetic(msgSslClose_, closePosted_);
      return;
    }
    if (r == 1) {
      phase_ = THandshakePhase::Done;
      ++handshakeCount_;
      // Our last handshake message leaves together with the queued request:
      // sent apart, the request's small segment would wait for the first
      // one's acknowledgement (Nagle), which the server may delay.
      SslHandshakeDone(0);
      // The handshake handler may have closed the connection.
      if (!ssl_ || HSocket() < 0) return;
      FlushPlain();
      FlushNetworkOut();
    } else {
      int e = SSL_get_error(ssl_, r);
      FlushNetworkOut();  // the hello, or the alert that ends it
      // Wanting more input or output only means the peer's next flight has not arrived yet. Any
      // other error ends the handshake.
      if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
        EndLeading();
        phase_ = THandshakePhase::Failed;
        ERR_clear_error();
        PostSynthetic(msgSslClose_, closePosted_);
      }
      return;
    }
  }
  // Reads until the engine wants more input, collecting every record already buffered.
  if (phase_ != THandshakePhase::Done || !ssl_) return;
  char buffer[16384];
  for (;;) {
    ERR_clear_error();
    int n = SSL_read(ssl_, buffer, sizeof buffer);
    if (n > 0) {
      // Sessions come before the reply: none will come now.
      EndLeading();
      rxPlain_.append(buffer, static_cast<size_t>(n));
      continue;
    }
    int e = SSL_get_error(ssl_, n);
    if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) break;
    EndLeading();
    // close notification from the peer, or a broken record stream
    if (e != SSL_ERROR_ZERO_RETURN && networkError_ == 0) networkError_ = platform::WSAECONNABORTED;
    ERR_clear_error();
    peerClosed_ = true;
    PostSynthetic(msgSslClose_, closePosted_);
    break;
  }
  // The engine may have produced output while reading, such as a key update answer.
  FlushNetworkOut();
}

// Plaintext is held until the handshake is done. With partial writes enabled, only the bytes
// written are removed from the queue.
void TCustomSslAioSocket::FlushPlain() {
  if (!ssl_ || phase_ != THandshakePhase::Done) return;
  for (;;) {
    int len = 0;
    const char* data = plainQueue_.Peek(len);
    if (len <= 0) break;
    ERR_clear_error();
    int n = SSL_write(ssl_, data, len);
    if (n > 0) {
      plainQueue_.Remove(n);
      FlushNetworkOut();
      continue;
    }
    int e = SSL_get_error(ssl_, n);
    // The outgoing buffer is full: draining it into the send queue makes room, and the write is
    // retried.
    if (e == SSL_ERROR_WANT_WRITE) {
      FlushNetworkOut();
      continue;
    }
    if (networkError_ == 0) networkError_ = platform::WSAECONNABORTED;
    ERR_clear_error();
    PostSynthetic(msgSslClose_, closePosted_);
    return;
  }
}

void TCustomSslAioSocket::DeliverPlain() {
  // Raises the data event as long as the user keeps consuming through Receive, stopping at the
  // first call that takes nothing.
  while (rxPlainPos_ < rxPlain_.size() && HSocket() >= 0 && TlsActive()) {
    size_t before = rxPlainPos_;
    LastError = 0;
    if (!TriggerDataAvailable(0)) rxPlainPos_ = rxPlain_.size();  // nobody reads: drop it
    if (rxPlainPos_ == before) break;
  }
  if (rxPlainPos_ >= rxPlain_.size()) {
    rxPlain_.clear();
    rxPlainPos_ = 0;
  } else if (HSocket() >= 0) {
    // Bytes left over are offered again through msgSslRead_.
    PostSynthetic(msgSslRead_, readPosted_);
  }
}

void TCustomSslAioSocket::Do_FD_READ(int err) {
  if (!TlsActive()) return TCustomAioSocket::Do_FD_READ(err);
  // Reads only what the buffer pair can take now, capped at 8192, so every byte received fits into
  // the engine.
  size_t room = BIO_ctrl_get_write_guarantee(networkBio_);
  int want = static_cast<int>(std::min<size_t>(room, 8192));
  if (want > 0) {
    char buffer[8192];
    int got = RealReceive(buffer, want);
    if (got > 0) {
      BIO_write(networkBio_, buffer, got);
    } else if (got == 0) {
      PostSynthetic(msgSslClose_, closePosted_);
    } else if (LastError > platform::WSABASEERR && LastError != platform::WSAEWOULDBLOCK &&
               LastError != platform::WSAENOTCONN) {
      networkError_ = LastError;
      PostSynthetic(msgSslClose_, closePosted_);
    }
  }
  // Drive runs even when nothing was read, as the engine may still hold records.
  Drive();
  DeliverPlain();
}

void TCustomSslAioSocket::Do_FD_CLOSE(int err) {
  if (!TlsActive()) return TCustomAioSocket::Do_FD_CLOSE(err);
  // Close events are ignored while connecting or once the socket is gone.
  if (State() == TSocketState::wsConnecting || HSocket() < 0) return;
  HandleClose(err);
}

void TCustomSslAioSocket::HandleClose(int err) {
  if (!TlsActive()) return TCustomAioSocket::Do_FD_CLOSE(err);
  // What is still on its way in goes through the engine first.
  char buffer[8192];
  // Up to 64 rounds of the bytes still waiting on the socket go through the engine, so a final
  // reply and close notification are delivered before closing.
  for (int rounds = 0; rounds < 64 && networkBio_; ++rounds) {
    size_t room = std::min<size_t>(BIO_ctrl_get_write_guarantee(networkBio_), sizeof buffer);
    if (room == 0) break;
    int got = RealReceive(buffer, static_cast<int>(room));
    if (got <= 0) break;
    BIO_write(networkBio_, buffer, got);
    Drive();
  }
  Drive();
  DeliverPlain();
  if (HSocket() < 0) return;
  // A close before the handshake finished is reported to the handshake handler as error 1.
  if (phase_ != THandshakePhase::Done) SslHandshakeDone(1);
  if (HSocket() < 0) return;
  // The error passed in takes precedence over one recorded by the engine path.
  int code = err != 0 ? err : networkError_;
  // The closed event is raised at most once, even if HandleClose runs again.
  if (!closeInvoked_) {
    closeInvoked_ = true;
    TriggerSessionClosed(code);
  }
  InternalClose(true, code);
}

void TCustomSslAioSocket::SslHandshakeDone(int err) {
  // A socket already gone turns success into failure.
  if (HSocket() < 0) err = 1;
  if (err == 0 && ssl_) {
    sslVersion_ = SSL_get_version(ssl_);
    const SSL_CIPHER* cipher = SSL_get_current_cipher(ssl_);
    sslCipher_ = cipher ? SSL_CIPHER_get_name(cipher) : "";
    sslTotalBits_ = cipher ? SSL_CIPHER_get_bits(cipher, nullptr) : 0;
    sessionReused_ = SSL_session_reused(ssl_) == 1;
  }
  bool disconnect = false;
  // The certificate is shown only for verifying contexts.
  void* peerCert = err == 0 && ssl_ && verifying_ ? SSL_get0_peer_certificate(ssl_) : nullptr;
  if (OnSslHandshakeDone) OnSslHandshakeDone(this, static_cast<uint16_t>(err), peerCert, disconnect);
  // The handler may ask to drop a successful connection.
  if (err == 0 && disconnect) Close();
}

int TCustomSslAioSocket::PutDataInSendBuffer(const void* data, int len) {
  if (!SslEnable) return TCustomAioSocket::PutDataInSendBuffer(data, len);
  // With TLS on, all bytes go into the plaintext queue and the full length is always reported.
  if (len > 0) plainQueue_.Write(static_cast<const char*>(data), len);
  return len;
}

int TCustomSslAioSocket::Send(const void* data, int len) {
  if (!SslEnable) return TCustomAioSocket::Send(data, len);
  if (State() != TSocketState::wsConnected) {
    SocketError("Send", platform::WSAENOTCONN);
    return -1;
  }
  // Sending is refused after an engine error, the peer's close or our own close notification.
  if (networkError_ != 0 || peerClosed_ || shutdownInProgress_) {
    LastError = networkError_ != 0 ? networkError_ : platform::WSAESHUTDOWN;
    return -1;
  }
  PutDataInSendBuffer(data, len);
  FlushPlain();
  // Everything has been handed to the system, so a write event is posted for the user's data-sent
  // handler.
  if (phase_ == THandshakePhase::Done && plainQueue_.IsEmpty() && SendQueue().IsEmpty())
    PostSynthetic(msgSslWrite_, writePosted_);
  return len;
}

void TCustomSslAioSocket::TriggerDataSent(int err) {
  if (SslEnable) {
    FlushPlain();
    // The user hears of sent data only once both queues are empty and the handshake is done.
    if (!plainQueue_.IsEmpty() || !SendQueue().IsEmpty() || phase_ != THandshakePhase::Done) return;
  }
  TCustomAioSocket::TriggerDataSent(err);
}

int TCustomSslAioSocket::Receive(void* buffer, int size) {
  if (!TlsActive()) return TCustomAioSocket::Receive(buffer, size);
  size_t available = rxPlain_.size() - rxPlainPos_;
  if (available == 0) {
    // Once the peer has closed and everything is read, 0 signals the end; otherwise the caller is
    // told to wait.
    if (peerClosed_) return 0;
    LastError = platform::WSAEWOULDBLOCK;
    return -1;
  }
  // A negative size is treated as 0.
  size_t n = std::min(available, static_cast<size_t>(std::max(size, 0)));
  std::copy_n(rxPlain_.data() + rxPlainPos_, n, static_cast<char*>(buffer));
  rxPlainPos_ += n;
  return static_cast<int>(n);
}

void TCustomSslAioSocket::Close() {
  // Sends our close notification only once, after the queued plaintext.
  if (TlsActive() && phase_ == THandshakePhase::Done && HSocket() >= 0 && !shutdownInProgress_) {
    FlushPlain();
    shutdownInProgress_ = true;
    ERR_clear_error();
    SSL_shutdown(ssl_);  // our close notification; the peer's answer is not awaited
    FlushNetworkOut();
  }
  TCustomAioSocket::Close();
}

void TCustomSslAioSocket::InternalClose(bool shutSending, int err) {
  TCustomAioSocket::InternalClose(shutSending, err);
  // TLS state is reset only once the base class has actually released the socket.
  if (HSocket() < 0) {
    ResetSslSession();
    SslEnable = false;
  }
}

}  // namespace net
