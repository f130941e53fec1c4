#pragma once
// Client TLS sessions kept across connections, so a new connection to a
// server already met resumes instead of running a full handshake. One
// session per key (host, port and the trust it was checked under); the
// newest wins, expired ones are dropped on lookup.
//
// It also knows which keys have a handshake under way, so a connection that
// finds no session while another one is being made can wait briefly for it.
//
// Not thread-safe: every connection runs on the UI thread.
#include <cstddef>
#include <cstdint>
#include <functional>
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

  // A full handshake for key has begun, and may bring a session; ended by
  // EndHandshake once it did, failed or the connection moved on.
  void BeginHandshake(const std::string& key);
  void EndHandshake(const std::string& key);
  bool HandshakeUnderWay(const std::string& key) const;
  // Calls wake once, when a session for key is stored or when no handshake
  // for it is under way any more. wake must not reenter the store (post a
  // message). Returns the id CancelWait takes.
  uint64_t Wait(const std::string& key, std::function<void()> wake);
  void CancelWait(uint64_t id);

 private:
  struct Entry {
    SSL_SESSION* session;
    uint64_t stamp;
  };
  void Drop(std::map<std::string, Entry>::iterator it);

  struct Waiter {
    std::string key;
    std::function<void()> wake;
  };
  void Wake(const std::string& key);

  std::map<std::string, Entry> sessions_;
  uint64_t nextStamp_ = 0;
  std::map<std::string, int> handshakes_;
  std::map<uint64_t, Waiter> waiters_;
  uint64_t nextWaiter_ = 1;
};

}  // namespace net
