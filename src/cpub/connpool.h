// HTTP connection pool of an environment, used by remote optimization: idle
// client connections kept per server and trust setting, handed out one caller
// at a time. The key is scheme, host, port, certificate mode and a digest of
// the certificate text or path, so a connection is never reused under other
// trust than it was opened with. Connecting happens outside the pool's lock:
// a server that hangs in its handshake delays only the call that waits on it.
#ifndef KOVRA_CPUB_CONNPOOL_H
#define KOVRA_CPUB_CONNPOOL_H

#include <cstdint>
#include <string_view>

struct sysenv;

namespace KVR::IO {
struct URI;
namespace HTTP {
class Connection;
class ConnectionPool;
}  // namespace HTTP
}  // namespace KVR::IO

struct connpool {
  sysenv *sys;
  KVR::IO::HTTP::ConnectionPool *impl;
};

// A pool allocated through the system context, or NULL on any failure.
connpool *connpool_create(sysenv *sys);
// Closes every connection it still holds, idle or leased, frees the pool and
// sets the pointer to NULL; NULL does nothing.
void connpool_free(connpool **pool);

// An idle connection for the URL's server under this trust setting (the one
// given back last), else a new connected one. Raises what connecting raises
// (the transport's errors, std::bad_alloc).
KVR::IO::HTTP::Connection *connpool_acquire(connpool *pool, const KVR::IO::URI &url,
                                            int32_t certtype, std::string_view cert);
// Back to its idle stack, for a connection no request was begun on.
void connpool_giveback(connpool *pool, KVR::IO::HTTP::Connection *connection);
// Closes and frees a leased connection.
void connpool_drop(connpool *pool, KVR::IO::HTTP::Connection *connection);
// The release of the remote calls: given back while idle, else dropped.
void connpool_release(connpool *pool, KVR::IO::HTTP::Connection *connection);
// Idle and leased connections now held.
int64_t connpool_idlecount(connpool *pool);
int64_t connpool_leasedcount(connpool *pool);

#endif  // KOVRA_CPUB_CONNPOOL_H
