/*
 * Keeps HTTP connections in two maps under one mutex: idle holds a stack of connections per key,
 * leased maps each connection handed out to its key. Acquiring pops an idle stack or connects
 * anew, and either way files the connection as leased; giving back moves it to the stack of the
 * key stored there, and dropping destroys it. The C-style functions at the end wrap the class, and
 * all but create and free expect a valid pool.
 */
#include "cpub/connpool.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <vector>

#include "cpub/basichttpclient.h"
#include "cpub/md5.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/connpool";

namespace KVR::IO::HTTP {

using envtext = KVR::IO::envstring;
using connlist = std::vector<Connection *, envallocator<Connection *>>;

class ConnectionPool {
 public:
  explicit ConnectionPool(sysenv *env)
      : env(env),
        idle(std::less<envtext>(), envallocator<std::pair<const envtext, connlist>>(env)),
        leased(std::less<Connection *>(), envallocator<std::pair<Connection *const, envtext>>(env)) {}
  ~ConnectionPool() {
    // Leased connections are destroyed too, so a caller must not use one after the pool is gone.
    for (auto &entry : idle)
      for (Connection *c : entry.second) destroy(c);
    for (auto &entry : leased) destroy(entry.first);
  }

  // The newline after each part keeps neighbours from running together: host "a1" with port "2"
  // and host "a" with port "12" give different keys.
  envtext key(const URI &url, int32_t certtype, std::string_view cert) {
    envtext k{envallocator<char>(env)};
    k.append(url.scheme()).push_back('\n');
    k.append(url.host()).push_back('\n');
    k.append(url.port()).push_back('\n');
    char mode[16];
    std::snprintf(mode, sizeof mode, "%d\n", static_cast<int>(certtype));
    k.append(mode);
    md5_ctx ctx;
    md5_init(&ctx);
    // md5_update takes an int32 length, so the text goes in pieces of at most 1 GiB; 2.5 GiB makes
    // three calls. An empty text skips the loop and gets the digest of no input.
    for (size_t at = 0; at < cert.size(); at += 1 << 30) {
      const size_t n = std::min<size_t>(cert.size() - at, 1 << 30);
      md5_update(&ctx, cert.data() + at, static_cast<int32_t>(n));
    }
    uint8_t digest[16];
    md5_final(&ctx, digest);
    char hex[64];
    md5_format(digest, sizeof hex, hex);
    k.append(hex);
    return k;
  }

  Connection *acquire(const URI &url, int32_t certtype, std::string_view cert) {
    envtext k = key(url, certtype, cert);
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = idle.find(k);
      if (it != idle.end() && !it->second.empty()) {
        Connection *c = it->second.back();
        it->second.pop_back();
        leased.emplace(c, std::move(k));
        return c;
      }
    }
    // A new connection: made and connected without the lock.
    Connection *c = make<Connection>(env, env, url, certtype, cert);
    // The connection is in neither map yet, so if filing it fails it must be destroyed here or
    // nobody would own it.
    try {
      std::lock_guard<std::mutex> lock(mutex);
      leased.emplace(c, std::move(k));
    } catch (...) {
      destroy(c);
      throw;
    }
    return c;
  }

  void giveback(Connection *c) {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = leased.find(c);
    // An unknown pointer is ignored, which also keeps a second giveback from putting one
    // connection on the stack twice.
    if (it == leased.end()) return;
    try {
      auto slot = idle.try_emplace(it->second, connlist(envallocator<Connection *>(env))).first;
      slot->second.push_back(c);
    } catch (const std::bad_alloc &) {
      destroy(c);  // no room to keep it: closed instead
    }
    // Erased last, because the key is read from this entry above.
    leased.erase(it);
  }

  void drop(Connection *c) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = leased.find(c);
      if (it == leased.end()) return;
      leased.erase(it);
    }
    destroy(c);  // closing may wait on the peer: outside the lock
  }

  int64_t idlecount() {
    std::lock_guard<std::mutex> lock(mutex);
    int64_t n = 0;
    // Stacks that were emptied stay in the map, so the sizes are summed rather than the entries
    // counted.
    for (auto &entry : idle) n += static_cast<int64_t>(entry.second.size());
    return n;
  }
  int64_t leasedcount() {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<int64_t>(leased.size());
  }

  sysenv *env;

 private:
  std::mutex mutex;
  std::map<envtext, connlist, std::less<envtext>, envallocator<std::pair<const envtext, connlist>>>
      idle;
  std::map<Connection *, envtext, std::less<Connection *>,
           envallocator<std::pair<Connection *const, envtext>>>
      leased;
};

}  // namespace KVR::IO::HTTP

using KVR::IO::HTTP::Connection;
using KVR::IO::HTTP::ConnectionPool;

connpool *connpool_create(sysenv *sys) {
  if (!sys) return nullptr;
  auto *pool = sysenv_callocn<connpool>(sys, kSrc, __LINE__, 1);
  if (!pool) return nullptr;
  pool->sys = sys;
  // Whatever the constructor throws ends here as NULL, after the outer struct is freed.
  try {
    pool->impl = KVR::IO::make<ConnectionPool>(sys, sys);
  } catch (...) {
    sysenv_free(sys, kSrc, __LINE__, pool);
    return nullptr;
  }
  return pool;
}

void connpool_free(connpool **pool) {
  if (!pool || !*pool) return;
  connpool *p = *pool;
  if (p->impl) KVR::IO::destroy(p->impl);
  sysenv_free(p->sys, kSrc, __LINE__, p);
  *pool = nullptr;
}

Connection *connpool_acquire(connpool *pool, const KVR::IO::URI &url, int32_t certtype,
                             std::string_view cert) {
  return pool->impl->acquire(url, certtype, cert);
}

void connpool_giveback(connpool *pool, Connection *connection) { pool->impl->giveback(connection); }
void connpool_drop(connpool *pool, Connection *connection) { pool->impl->drop(connection); }

void connpool_release(connpool *pool, Connection *connection) {
  if (!connection) return;
  // A connection that is not idle may still have part of an exchange pending, which the next
  // caller would run into, so it is closed.
  if (connection->isidle())
    pool->impl->giveback(connection);
  else
    pool->impl->drop(connection);
}

int64_t connpool_idlecount(connpool *pool) { return pool->impl->idlecount(); }
int64_t connpool_leasedcount(connpool *pool) { return pool->impl->leasedcount(); }
