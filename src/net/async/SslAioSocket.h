#pragma once
// TLS between the socket transport and its user, without changing the
// socket's events: the user still sends and receives plain bytes, and sees
// OnSessionConnected and OnSessionClosed. The engine runs over a memory buffer
// pair; the handshake starts right after the TCP connect, and bytes sent
// before it is done wait in a plaintext queue.
//
// A connection that finds no stored session while another connection to the
// same host, port and trust is in its full handshake holds its client hello
// back until that one brings a session (then it resumes), ends without one,
// or kSessionWaitMs pass. Anything arriving meanwhile starts it at once.
#include <functional>
#include <memory>
#include <string>

#include "net/async/AioSocket.h"
#include "net/async/SslContext.h"
#include "platform/Timer.h"

typedef struct ssl_st SSL;
typedef struct bio_st BIO;
typedef struct ssl_session_st SSL_SESSION;

namespace net {

enum class TSslMode : uint8_t { sslModeClient, sslModeServer };
enum class THandshakePhase : uint8_t { None, InProgress, Failed, Done };

class TCustomSslAioSocket : public TCustomAioSocket {
 public:
  using HandshakeDoneEvent =
      std::function<void(TCustomAioSocket* sender, uint16_t errCode, void* peerCert, bool& disconnect)>;

  TCustomSslAioSocket();
  ~TCustomSslAioSocket() override;

  TSslContext* SslContext = nullptr;  // shared, not owned
  bool SslEnable = false;             // switched off again by every close
  TSslMode SslMode = TSslMode::sslModeClient;
  // The host the peer's certificate must name (DNS name or IP address) when
  // the context verifies; the HTTP client sets it from the URL at every
  // connect. It is then also sent as the server name, unless it is an
  // address. A verifying connection without it fails its handshake.
  AnsiString SslPeerHost;
  // The port of the peer TLS runs with, which with SslPeerHost keys its
  // stored sessions; empty means Port(). The two differ in a proxy tunnel.
  AnsiString SslPeerPort;
  HandshakeDoneEvent OnSslHandshakeDone;

  THandshakePhase HandshakePhase() const { return phase_; }
  const AnsiString& SslVersion() const { return sslVersion_; }
  const AnsiString& SslCipher() const { return sslCipher_; }
  int SslTotalBits() const { return sslTotalBits_; }
  bool SslSessionReused() const { return sessionReused_; }
  int SslHandshakeCount() const { return handshakeCount_; }

  // Starts the client handshake. Raises ESslContextException "SSL requires a
  // context object" without SslContext, or the context's set-up errors.
  void StartSslHandshake();
  // Switches TLS on for a connection that is already up (a tunnel through a
  // proxy) and starts the handshake, as a direct connect does: bytes sent
  // from now on wait for it. When the handshake cannot start, the connection
  // is closed (10053) and the error raised.
  void StartTlsOnConnection();

  int Send(const void* data, int len) override;
  int PutDataInSendBuffer(const void* data, int len) override;
  int Receive(void* buffer, int size) override;
  // With TLS: flushes pending plaintext and sends the close notification first.
  void Close() override;

  // The longest a client hello is held back for another connection's session.
  static constexpr uint32_t kSessionWaitMs = 50;

  // +1 kept for a socket-level tunnel layer (the HTTP client makes its proxy
  // tunnel itself), +5 for TLS.
  int MsgHandlersCount() const override { return TCustomAioSocket::MsgHandlersCount() + 6; }

 protected:
  void AllocateMsgHandlers() override;
  bool WndProc(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
  void Do_FD_READ(int err) override;
  void Do_FD_CLOSE(int err) override;
  void TriggerSessionConnected(int err) override;
  void TriggerDataSent(int err) override;
  void InternalClose(bool shutSending, int err) override;

 private:
  bool TlsActive() const { return SslEnable && ssl_ != nullptr; }
  void InitSslConnection();
  void SetUpPeerCheck();
  // Offers the stored session of this host, port and trust, and has the
  // context hand new ones to the store. False when none was offered.
  bool OfferStoredSession();
  // Holding the client hello back (see above): begin, and end it, offering
  // the session stored meanwhile; the handshake runs as one that may bring
  // a session for others until EndLeading.
  void BeginSessionWait();
  void EndSessionWait();
  void EndLeading();
  static int NewSessionCallback(SSL* ssl, SSL_SESSION* session);
  bool PeerCheckPassed() const;
  void ResetSslSession();
  void Drive();            // advances the engine with what the network side holds
  void FlushNetworkOut();  // engine output -> TCP send queue -> system
  void FlushPlain();       // plaintext queue -> engine
  void DeliverPlain();     // decrypted bytes -> OnDataAvailable
  void SslHandshakeDone(int err);
  void PostSynthetic(uint32_t msg, bool& posted);
  void HandleClose(int err);

  SSL* ssl_ = nullptr;
  BIO* internalBio_ = nullptr;
  BIO* networkBio_ = nullptr;
  THandshakePhase phase_ = THandshakePhase::None;
  TAioBufferHandler plainQueue_{4096};
  std::string rxPlain_;
  size_t rxPlainPos_ = 0;
  int networkError_ = 0;
  bool peerClosed_ = false;
  bool shutdownInProgress_ = false;
  bool readPosted_ = false, writePosted_ = false, closePosted_ = false;
  AnsiString sslVersion_, sslCipher_;
  int sslTotalBits_ = 0;
  bool sessionReused_ = false;
  int handshakeCount_ = 0;
  bool verifying_ = false;      // the context checks the peer's certificate
  bool peerHostBound_ = false;  // ... and the connection holds the host to match
  std::string sessionKey_;      // where the store keeps this connection's session
  bool waiting_ = false;        // the client hello is held back
  uint64_t waitId_ = 0;         // the store's wake-up while waiting_
  bool leading_ = false;        // a full handshake others may wait for
  std::unique_ptr<platform::Timer> waitTimer_;
  uint32_t msgTunnel_ = 0, msgSslRead_ = 0, msgSslWrite_ = 0, msgSslClose_ = 0, msgSslRenegotiate_ = 0,
           msgSslInternal_ = 0;
};

// The socket the plain HTTP client owns (TLS stays off unless switched on).
class TAioSocket : public TCustomSslAioSocket {};

// The socket the TLS HTTP client owns.
class TSslAioSocket : public TAioSocket {};

}  // namespace net
