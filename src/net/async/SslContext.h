#pragma once
// The TLS settings shared by connections, and the one OpenSSL context made
// from them on first use. Values keep the program's historic names and bit
// values; InitContext maps them to the nearest settings of OpenSSL 3.
// Contexts given the same settings (and the same CA file content) use one
// library object between them, made once; see InitContext.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "net/async/AioException.h"
#include "platform/AnsiString.h"

typedef struct ssl_ctx_st SSL_CTX;

namespace net {

enum class TSslVersionMethod : uint8_t {
  sslV2,
  sslV2_CLIENT,
  sslV2_SERVER,
  sslV3,
  sslV3_CLIENT,
  sslV3_SERVER,
  sslTLS_V1,
  sslTLS_V1_CLIENT,
  sslTLS_V1_SERVER,
  sslV23,
  sslV23_CLIENT,
  sslV23_SERVER
};

// TSslOption bits (historic values).
namespace sslopt {
constexpr uint32_t CIPHER_SERVER_PREFERENCE = 0x400000;
constexpr uint32_t MICROSOFT_SESS_ID_BUG = 0x1;
constexpr uint32_t NETSCAPE_CHALLENGE_BUG = 0x2;
constexpr uint32_t NETSCAPE_REUSE_CIPHER_CHANGE_BUG = 0x8;
constexpr uint32_t SSLREF2_REUSE_CERT_TYPE_BUG = 0x10;
constexpr uint32_t MICROSOFT_BIG_SSLV3_BUFFER = 0x20;
constexpr uint32_t MSIE_SSLV2_RSA_PADDING = 0x40;
constexpr uint32_t SSLEAY_080_CLIENT_DH_BUG = 0x80;
constexpr uint32_t TLS_D5_BUG = 0x100;
constexpr uint32_t TLS_BLOCK_PADDING_BUG = 0x200;
constexpr uint32_t TLS_ROLLBACK_BUG = 0x800000;
constexpr uint32_t DONT_INSERT_EMPTY_FRAGMENTS = 0x800;
constexpr uint32_t SINGLE_DH_USE = 0x100000;
constexpr uint32_t EPHEMERAL_RSA = 0x200000;
constexpr uint32_t NO_SSLv2 = 0x1000000;
constexpr uint32_t NO_SSLv3 = 0x2000000;
constexpr uint32_t NO_TLSv1 = 0x4000000;
constexpr uint32_t PKCS1_CHECK_1 = 0x8000000;
constexpr uint32_t PKCS1_CHECK_2 = 0x10000000;
constexpr uint32_t NETSCAPE_CA_DN_BUG = 0x20000000;
constexpr uint32_t NO_SESSION_RESUMPTION_ON_RENEGOTIATION = 0x10000;
constexpr uint32_t NETSCAPE_DEMO_CIPHER_CHANGE_BUG = 0x40000000;
constexpr uint32_t ALLOW_UNSAFE_LEGACY_RENEGOTIATION = 0x40000;
constexpr uint32_t NO_TICKET = 0x4000;  // always added by InitContext
// The program's set.
constexpr uint32_t ProgramSet = 0x618003FB;
}  // namespace sslopt

// Verification mode bits.
constexpr uint32_t SslVerifyMode_PEER = 1;
constexpr uint32_t SslVerifyMode_FAIL_IF_NO_PEER_CERT = 2;
constexpr uint32_t SslVerifyMode_CLIENT_ONCE = 4;

// Session cache mode bits.
constexpr uint32_t sslSESS_CACHE_CLIENT = 0x1;
constexpr uint32_t sslSESS_CACHE_SERVER = 0x2;
constexpr uint32_t sslSESS_CACHE_NO_AUTO_CLEAR = 0x80;
constexpr uint32_t sslSESS_CACHE_NO_INTERNAL_LOOKUP = 0x100;
constexpr uint32_t sslSESS_CACHE_NO_INTERNAL_STORE = 0x200;

class TSslContext {
 public:
  TSslContext() = default;
  ~TSslContext();  // frees the context object
  TSslContext(const TSslContext&) = delete;
  TSslContext& operator=(const TSslContext&) = delete;

  // Settings; changing them after InitContext takes effect with the next context.
  TSslVersionMethod SslVersionMethod = TSslVersionMethod::sslV23;
  uint32_t SslOptions = 0;
  AnsiString SslCipherList = "ALL:!ADH:RC4+RSA:+SSLv2:@STRENGTH";
  bool SslVerifyPeer = false;
  uint32_t SslVerifyPeerModes = SslVerifyMode_PEER;
  int SslVerifyDepth = 9;
  uint32_t SslSessionCacheModes = 0;
  int SslSessionTimeout = 0;
  int SslSessionCacheSize = 20480;
  // PEM certificates that are trusted when SslVerifyPeer is on: only these,
  // never the system's store. A file that cannot be read, holds no
  // certificate or a damaged one is trusted for nothing, so every verified
  // handshake then fails.
  AnsiString SslCAFile;
  std::function<void(TSslContext* sender)> OnBeforeInit;

  // The values every context of the program is given.
  void ApplyProgramSettings();

  // The historic option mask InitContext asks for: SslOptions plus the
  // ticket bit, without the bit newer libraries dropped (0x20).
  uint32_t EffectiveOptionMask() const;
  // That mask in OpenSSL 3 option bits (bits the library no longer has are dropped).
  static uint64_t ToOpenSslOptions(uint32_t mask);

  // Creates and configures the context object when there is none, or takes
  // the one a living context made from the same settings: method, option
  // mask, cipher list, peer check, session cache values, and the CA file's
  // path and content. A context with an OnBeforeInit handler, or whose
  // CA file cannot be read, always makes its own. The object is
  // configured once and must not be changed through Context(). With the
  // negotiating method and SslVerifyPeer off it also accepts servers that
  // speak only TLS 1.0 or 1.1 (and their old signatures, short keys and DH
  // groups) while offering what the system's security level offers; with
  // SslVerifyPeer on the system's level and protocol floor stay. Raises
  // ESslContextException: "Failed to initialize context", "Cipher list
  // empty", "Error loading cipher list" + the library's error texts.
  void InitContext();
  void DeInitContext();
  SSL_CTX* Context() const { return ctx_; }
  // The CA file the current context was made with (SslCAFile at InitContext).
  const AnsiString& ContextCAFile() const { return contextCAFile_; }
  std::recursive_mutex& Lock() { return lock_; }

 private:
  // What makes two contexts' objects interchangeable; empty when this one
  // may not share.
  std::string SharingKey() const;

  SSL_CTX* ctx_ = nullptr;
  std::string sharingKey_;  // set while ctx_ is a shared object
  AnsiString contextCAFile_;
  std::recursive_mutex lock_;
};

// OpenSSL's queued error texts, joined with CR LF (the queue is emptied).
AnsiString SslErrorQueueText();

// Why a CA file could not serve as SslCAFile (cannot be read, no
// certificate, a damaged one); empty when it can.
AnsiString SslCAFileProblem(const AnsiString& path);

}  // namespace net
