#include "net/async/SslContext.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <vector>

#include "platform/Clock.h"

namespace net {

namespace {

void LoadOpenSsl() {
  static std::once_flag once;
  std::call_once(once, [] {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    uint32_t tick = platform::GetTickCount();
    RAND_seed(&tick, sizeof tick);
  });
}

const SSL_METHOD* MethodFor(TSslVersionMethod method) {
  switch (method) {
    case TSslVersionMethod::sslV2_SERVER:
    case TSslVersionMethod::sslV3_SERVER:
    case TSslVersionMethod::sslTLS_V1_SERVER:
    case TSslVersionMethod::sslV23_SERVER:
      return TLS_server_method();
    case TSslVersionMethod::sslV2_CLIENT:
    case TSslVersionMethod::sslV3_CLIENT:
    case TSslVersionMethod::sslTLS_V1_CLIENT:
    case TSslVersionMethod::sslV23_CLIENT:
      return TLS_client_method();
    default:
      return TLS_method();
  }
}

using SecurityCheck = int (*)(const SSL* ssl, const SSL_CTX* ctx, int op, int bits, int nid, void* other,
                              void* ex);

// The library's own security check, which judges by the context's level
// (the system's unless a context says otherwise).
SecurityCheck LibraryCheck() {
  static const SecurityCheck check = [] {
    SSL_CTX* probe = SSL_CTX_new(TLS_client_method());
    SecurityCheck found = probe ? SSL_CTX_get_security_callback(probe) : nullptr;
    SSL_CTX_free(probe);
    return found;
  }();
  return check;
}

// The check of a context that reaches old servers. What the server chooses
// among our offer, and what it sends, is judged as at the library's lowest
// level: TLS 1.0 and 1.1 with the MD5+SHA-1 or SHA-1 signature they sign
// their key exchange with, short keys and DH groups (below 80 bits refused
// even there). What builds the hello is still judged at the system's level,
// so the hello stays the library's own and TLS 1.2 and 1.3 handshakes are
// unchanged; the lowest level would also offer anonymous suites and SHA-1
// signatures.
int AcceptOldServers(const SSL* ssl, const SSL_CTX* ctx, int op, int bits, int nid, void* other, void* ex) {
  switch (op) {
    case SSL_SECOP_VERSION:
    case SSL_SECOP_CIPHER_CHECK:
    case SSL_SECOP_CURVE_CHECK:
    case SSL_SECOP_SIGALG_CHECK:
    case SSL_SECOP_PEER_EE_KEY:
    case SSL_SECOP_PEER_CA_KEY:
    case SSL_SECOP_PEER_CA_MD:
      return 1;
    case SSL_SECOP_TMP_DH:
      return bits >= 80;
    case SSL_SECOP_SIGALG_SUPPORTED:
      // Asked of the hello's list, and, once TLS 1.0 or 1.1 is agreed, of
      // the one signature those versions know.
      if (ssl && SSL_version(ssl) < TLS1_2_VERSION) return 1;
      break;
    default:
      break;
  }
  const SecurityCheck library = LibraryCheck();
  return library ? library(ssl, ctx, op, bits, nid, other, ex) : 0;
}

bool NegotiatesAnyVersion(TSslVersionMethod method) {
  return method == TSslVersionMethod::sslV23 || method == TSslVersionMethod::sslV23_CLIENT;
}

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using CertList = std::vector<std::unique_ptr<X509, X509Free>>;

// The library's reasons on one line, for a problem text.
AnsiString Reasons() {
  AnsiString text = SslErrorQueueText();
  for (size_t pos; (pos = text.find("\r\n")) != AnsiString::npos;) text.replace(pos, 2, "; ");
  return text.empty() ? text : " (" + text + ")";
}

// Every certificate of a PEM file, all or nothing: one damaged block spoils
// the file. Returns the problem, or empty.
AnsiString ReadCertificates(const AnsiString& path, CertList& certs) {
  certs.clear();
  ERR_clear_error();
  BIO* bio = BIO_new_file(path.c_str(), "r");
  if (!bio) return "cannot read " + path + Reasons();
  while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) certs.emplace_back(cert);
  BIO_free(bio);
  // The reader ends at the end of the file by not finding another block.
  unsigned long last = ERR_peek_last_error();
  bool atEnd = last == 0 || (ERR_GET_LIB(last) == ERR_LIB_PEM && ERR_GET_REASON(last) == PEM_R_NO_START_LINE);
  AnsiString problem;
  if (!atEnd)
    problem = "damaged certificate in " + path + Reasons();
  else if (certs.empty())
    problem = "no certificate in " + path;
  ERR_clear_error();
  if (!problem.empty()) certs.clear();
  return problem;
}

// Library context objects shared by the contexts that were given the same
// settings: making one costs far more than a handshake that resumes (the
// library looks up every algorithm again), and decoding a CA file costs
// more still. Each object is freed when its last context lets it go.
class SharedContexts {
 public:
  static SharedContexts& Instance() {
    static SharedContexts* shared = new SharedContexts;  // used until the very end
    return *shared;
  }

  // The object made for key, now with one more user; nullptr when none is.
  SSL_CTX* Acquire(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    ++it->second.users;
    return it->second.ctx;
  }
  // Makes ctx, with its first user, the one shared under key, and returns
  // it; when another thread got there first, ctx is freed and the object
  // already shared is returned (with one more user).
  SSL_CTX* Add(const std::string& key, SSL_CTX* ctx) {
    std::lock_guard lock(mutex_);
    auto [it, added] = entries_.emplace(key, Entry{ctx, 1});
    if (!added) {
      SSL_CTX_free(ctx);
      ++it->second.users;
    }
    return it->second.ctx;
  }
  void Release(const std::string& key) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end() || --it->second.users > 0) return;
    SSL_CTX_free(it->second.ctx);
    entries_.erase(it);
  }

 private:
  struct Entry {
    SSL_CTX* ctx;
    int users;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

// The CA file by its content, so a file rewritten is read anew. False when
// it cannot be read.
bool AppendFileDigest(const AnsiString& path, std::string& key) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return false;
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &size, EVP_sha256(), nullptr) != 1) {
    ERR_clear_error();
    return false;
  }
  static const char kHex[] = "0123456789abcdef";
  for (unsigned int i = 0; i < size; ++i) {
    key += kHex[digest[i] >> 4];
    key += kHex[digest[i] & 15];
  }
  key += ' ' + path;
  return true;
}

}  // namespace

AnsiString SslCAFileProblem(const AnsiString& path) {
  CertList certs;
  return ReadCertificates(path, certs);
}

AnsiString SslErrorQueueText() {
  AnsiString text;
  unsigned long code;
  char buffer[256];
  while ((code = ERR_get_error()) != 0) {
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "\r\n";
    text += buffer;
  }
  return text;
}

TSslContext::~TSslContext() { DeInitContext(); }

void TSslContext::ApplyProgramSettings() {
  std::lock_guard lock(lock_);
  SslVersionMethod = TSslVersionMethod::sslV23_CLIENT;
  SslOptions = sslopt::ProgramSet;
  SslVerifyPeer = false;
  SslCAFile.clear();
  SslVerifyDepth = 9;
  SslSessionCacheModes =
      sslSESS_CACHE_CLIENT | sslSESS_CACHE_NO_INTERNAL_LOOKUP | sslSESS_CACHE_NO_INTERNAL_STORE;
  SslSessionTimeout = 300;
  SslSessionCacheSize = 20480;
}

uint32_t TSslContext::EffectiveOptionMask() const {
  return (SslOptions | sslopt::NO_TICKET) & ~sslopt::MICROSOFT_BIG_SSLV3_BUFFER;
}

uint64_t TSslContext::ToOpenSslOptions(uint32_t mask) {
  static const struct {
    uint32_t legacy;
    uint64_t current;
  } kMap[] = {
      {sslopt::CIPHER_SERVER_PREFERENCE, SSL_OP_CIPHER_SERVER_PREFERENCE},
      {sslopt::TLS_ROLLBACK_BUG, SSL_OP_TLS_ROLLBACK_BUG},
      {sslopt::DONT_INSERT_EMPTY_FRAGMENTS, SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS},
      {sslopt::NO_SSLv3, SSL_OP_NO_SSLv3},
      {sslopt::NO_TLSv1, SSL_OP_NO_TLSv1},
      {sslopt::NO_SESSION_RESUMPTION_ON_RENEGOTIATION, SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION},
      {sslopt::ALLOW_UNSAFE_LEGACY_RENEGOTIATION, SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION},
      {sslopt::NO_TICKET, SSL_OP_NO_TICKET},
  };
  uint64_t result = 0;
  for (const auto& m : kMap)
    if (mask & m.legacy) result |= m.current;
  return result;
}

std::string TSslContext::SharingKey() const {
  // A handler may change the object it is shown; such a context keeps its own.
  if (OnBeforeInit) return {};
  std::string key;
  for (long long v : {static_cast<long long>(SslVersionMethod), static_cast<long long>(EffectiveOptionMask()),
                      static_cast<long long>(SslVerifyPeer), static_cast<long long>(SslVerifyPeerModes),
                      static_cast<long long>(SslVerifyDepth), static_cast<long long>(SslSessionCacheModes),
                      static_cast<long long>(SslSessionTimeout), static_cast<long long>(SslSessionCacheSize)})
    key += std::to_string(v) + ' ';
  key += SslCipherList + '\n';
  if (!SslCAFile.empty() && !AppendFileDigest(SslCAFile, key)) return {};
  return key;
}

void TSslContext::InitContext() {
  std::lock_guard lock(lock_);
  LoadOpenSsl();
  if (ctx_) return;
  const std::string key = SharingKey();
  if (!key.empty()) {
    if (SSL_CTX* shared = SharedContexts::Instance().Acquire(key)) {
      ctx_ = shared;
      sharingKey_ = key;
      contextCAFile_ = SslCAFile;
      return;
    }
  }
  ctx_ = SSL_CTX_new(MethodFor(SslVersionMethod));
  if (!ctx_) throw ESslContextException("Failed to initialize context");
  try {
    if (OnBeforeInit) OnBeforeInit(this);
    contextCAFile_ = SslCAFile;
    // A new context trusts nothing; it gets the CA file's certificates only
    // when the whole file reads well.
    if (!SslCAFile.empty()) {
      CertList certs;
      if (ReadCertificates(SslCAFile, certs).empty()) {
        X509_STORE* store = X509_STORE_new();
        bool ok = store != nullptr;
        for (const auto& cert : certs) ok = ok && X509_STORE_add_cert(store, cert.get()) == 1;
        if (ok)
          SSL_CTX_set_cert_store(ctx_, store);  // takes it over
        else
          X509_STORE_free(store);
        ERR_clear_error();
      }
    }
    if (SslVerifyPeer) {
      SSL_CTX_set_verify(ctx_, static_cast<int>(SslVerifyPeerModes), nullptr);
      SSL_CTX_set_verify_depth(ctx_, SslVerifyDepth);
    } else {
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_NONE, nullptr);
      SSL_CTX_set_verify_depth(ctx_, 0);
    }
    SSL_CTX_set_options(ctx_, ToOpenSslOptions(EffectiveOptionMask()));
    // The settings promise to reach whatever server the vendor runs, old
    // ones speaking only TLS 1.0 or 1.1 included, which the system's level
    // refuses. That is lowered only where nothing is checked anyway: a
    // context that verifies its peer keeps the system's level and protocol
    // floor, since whoever asks for the check asks for today's floor too.
    // Level and floor are decided here from SslVerifyPeer, together with the
    // verification mode, so every connection made from this context gets
    // the floor that goes with its check.
    if (NegotiatesAnyVersion(SslVersionMethod) && !SslVerifyPeer) {
      SSL_CTX_set_security_callback(ctx_, &AcceptOldServers);
      SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
    }
    if (SslVersionMethod == TSslVersionMethod::sslTLS_V1 ||
        SslVersionMethod == TSslVersionMethod::sslTLS_V1_CLIENT ||
        SslVersionMethod == TSslVersionMethod::sslTLS_V1_SERVER) {
      SSL_CTX_set_min_proto_version(ctx_, TLS1_VERSION);
      SSL_CTX_set_max_proto_version(ctx_, TLS1_VERSION);
    }
    if (SslCipherList.empty()) throw ESslContextException("Cipher list empty");
    ERR_clear_error();
    if (SSL_CTX_set_cipher_list(ctx_, SslCipherList.c_str()) != 1)
      throw ESslContextException("Error loading cipher list\r\n" + SslErrorQueueText());
    SSL_CTX_set_session_cache_mode(ctx_, static_cast<long>(SslSessionCacheModes));
    if (!(SslSessionCacheModes & sslSESS_CACHE_NO_INTERNAL_STORE) && SslSessionCacheSize != 20480)
      SSL_CTX_sess_set_cache_size(ctx_, SslSessionCacheSize);
    if ((SslSessionCacheModes & sslSESS_CACHE_SERVER) && SslSessionTimeout != 0)
      SSL_CTX_set_timeout(ctx_, SslSessionTimeout);
  } catch (...) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
    throw;
  }
  if (!key.empty()) {
    ctx_ = SharedContexts::Instance().Add(key, ctx_);
    sharingKey_ = key;
  }
}

void TSslContext::DeInitContext() {
  std::lock_guard lock(lock_);
  if (ctx_ && !sharingKey_.empty())
    SharedContexts::Instance().Release(sharingKey_);
  else if (ctx_)
    SSL_CTX_free(ctx_);
  ctx_ = nullptr;
  sharingKey_.clear();
}

}  // namespace net
