/*
 * Keeps at most one owned SSL_SESSION per connection key, with a per-key count of handshakes under
 * way and a table of waiting callbacks. Put and EndHandshake both end in Wake, so a waiter runs
 * once, on whichever of the two comes first for its key. Find checks resumability and expiry only
 * when asked, dropping stale sessions then. Each stored session is freed by exactly one of
 * replacement, eviction, Drop, Clear or the destructor.
 */
#include "net/async/SslSessionStore.h"

#include <openssl/ssl.h>

#include <ctime>
#include <vector>

namespace net {

TSslSessionStore& TSslSessionStore::Instance() {
  // The library is set up before the store exists, so its clean-up at exit
  // runs after the store has freed its sessions.
  OPENSSL_init_ssl(0, nullptr);
  static TSslSessionStore store;
  return store;
}

TSslSessionStore::~TSslSessionStore() { Clear(); }

std::string TSslSessionStore::Key(const std::string& host, const std::string& port, bool verifying,
                                  const std::string& caFile) {
  // For example, host "h" and port "443" give "h\n443\n", and with checking under "ca.pem" give
  // "h\n443\nverify\nca.pem", so the two trusts never share a key.
  std::string key = host + '\n' + port + '\n';
  if (verifying) key += "verify\n" + caFile;
  return key;
}

void TSslSessionStore::Put(const std::string& key, SSL_SESSION* session) {
  if (!session) return;
  auto it = sessions_.find(key);
  if (it != sessions_.end()) {
    // The replaced session is freed before it is overwritten, and the new one takes a fresh stamp,
    // so replacing counts as the most recent store for eviction.
    SSL_SESSION_free(it->second.session);
    it->second = Entry{session, nextStamp_++};
    Wake(key);
    return;
  }
  // Eviction happens only for a new key in a full map: a linear scan picks the smallest stamp, so
  // the 65th key drops the one stored or replaced longest ago.
  if (sessions_.size() >= kMaxKeys) {
    auto oldest = sessions_.begin();
    for (auto i = sessions_.begin(); i != sessions_.end(); ++i)
      if (i->second.stamp < oldest->second.stamp) oldest = i;
    Drop(oldest);
  }
  sessions_.emplace(key, Entry{session, nextStamp_++});
  Wake(key);
}

void TSslSessionStore::BeginHandshake(const std::string& key) { ++handshakes_[key]; }

void TSslSessionStore::EndHandshake(const std::string& key) {
  auto it = handshakes_.find(key);
  if (it == handshakes_.end()) return;
  // Nested begins for one key are counted; only the last EndHandshake erases the count and wakes
  // waiters, and an end with no begin does nothing.
  if (--it->second > 0) return;
  handshakes_.erase(it);
  Wake(key);
}

bool TSslSessionStore::HandshakeUnderWay(const std::string& key) const { return handshakes_.count(key) != 0; }

uint64_t TSslSessionStore::Wait(const std::string& key, std::function<void()> wake) {
  // Ids start at 1 and only grow, so no two waits share an id.
  const uint64_t id = nextWaiter_++;
  waiters_.emplace(id, Waiter{key, std::move(wake)});
  return id;
}

void TSslSessionStore::CancelWait(uint64_t id) { waiters_.erase(id); }

void TSslSessionStore::Wake(const std::string& key) {
  // Matching callbacks are moved out and erased before any runs, so each fires at most once and
  // none runs while the map is being walked.
  std::vector<std::function<void()>> woken;
  for (auto it = waiters_.begin(); it != waiters_.end();) {
    if (it->second.key == key) {
      woken.push_back(std::move(it->second.wake));
      it = waiters_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& wake : woken) wake();
}

SSL_SESSION* TSslSessionStore::Find(const std::string& key) {
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return nullptr;
  SSL_SESSION* session = it->second.session;
  time_t now = std::time(nullptr);
  // A session is stale when its start time plus its timeout is at or before now: started at 1000
  // with timeout 300, it is dropped at 1300.
  if (!SSL_SESSION_is_resumable(session) ||
      SSL_SESSION_get_time(session) + SSL_SESSION_get_timeout(session) <= now) {
    Drop(it);
    return nullptr;
  }
  return session;
}

void TSslSessionStore::Clear() {
  for (auto& [key, entry] : sessions_) SSL_SESSION_free(entry.session);
  sessions_.clear();
}

void TSslSessionStore::Drop(std::map<std::string, Entry>::iterator it) {
  SSL_SESSION_free(it->second.session);
  sessions_.erase(it);
}

}  // namespace net
