#pragma once
// Client TLS sessions kept across connections, so a new connection to a
// server already met resumes instead of running a full handshake. One
// session per key (host, port and the trust it was checked under); the
// newest wins, expired ones are dropped on lookup.
//
// Not thread-safe: every connection runs on the UI thread.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

typedef struct ssl_session_st SSL_SESSION;

namespace net {

class TSslSessionStore {
 public:
  // The store of the process; its sessions are freed at exit.
  static TSslSessionStore& Instance();

  ~TSslSessionStore();  // frees every session held

  // The key of a connection. A session checked under one trust (no checking,
  // or checking with a CA file) is never offered under another.
  static std::string Key(const std::string& host, const std::string& port, bool verifying,
                         const std::string& caFile);

  // Takes over one reference of session and replaces the key's old one.
  void Put(const std::string& key, SSL_SESSION* session);
  // The key's session, still owned by the store, or nullptr when there is
  // none or it can no longer be resumed (then it is dropped).
  SSL_SESSION* Find(const std::string& key);
  void Clear();
  size_t Size() const { return sessions_.size(); }

  // Keys beyond this evict the least recently stored one.
  static constexpr size_t kMaxKeys = 64;

 private:
  struct Entry {
    SSL_SESSION* session;
    uint64_t stamp;
  };
  void Drop(std::map<std::string, Entry>::iterator it);

  std::map<std::string, Entry> sessions_;
  uint64_t nextStamp_ = 0;
};

}  // namespace net
