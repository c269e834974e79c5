// A pool of client byte connections, plain TCP or TLS, keyed by a host:port
// address, whether the connection uses TLS, where its trusted authorities
// come from and a digest of the certificate text. A caller takes a
// connection, uses its four operations and releases it; the next caller who
// asks for the same key gets the one released last. Only deleting the pool
// destroys connections. TLS always verifies the server's chain and name.
#ifndef KOVRA_CPUB_CONPOOL_H
#define KOVRA_CPUB_CONPOOL_H

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cpub/gio.h"
#include "cpub/sockio.h"

struct TConnectionKey {
  TConnectionKey(int32_t tls, KVR::IO::envstring address) : tls(tls), address(std::move(address)) {}

  int32_t tls;  // 1 for TLS, 0 for plain TCP
  KVR::IO::envstring address;  // normalised host:port
  int32_t trust = 0;           // TLS: 1 PEM text, 2 CA file, 3 CA directory, 4 the system file
  uint8_t certdigest[16] = {};  // MD5 of the certificate text (zero when it plays no part)

  bool operator==(const TConnectionKey &o) const;
};

struct TConnectionKeyHash {
  size_t operator()(const TConnectionKey &k) const;
};

class TConnection {
 public:
  TConnection(sysenv *env, TConnectionKey key) : env(env), key(std::move(key)) {}
  TConnection(const TConnection &) = delete;
  TConnection &operator=(const TConnection &) = delete;

  // Up to n bytes: the count, 0 at the end, -1 on failure (errno; ETIMEDOUT
  // after the limit without progress).
  virtual int64_t read(void *buffer, uint64_t n) = 0;
  // Up to n bytes to the peer: the count taken, -1 on failure.
  virtual int64_t write(const void *data, uint64_t n) = 0;
  // All n bytes in as many writes as needed: the count passed before any failure.
  int64_t writeall(const void *data, uint64_t n);
  // Ends the transport; a second call does nothing.
  virtual void close() = 0;
  virtual ~TConnection() = default;

  sysenv *env;
  TConnectionKey key;
};

class TCPConnection : public TConnection {
 public:
  // Resolves and connects at once.
  TCPConnection(const char *address, sysenv *env);
  int64_t read(void *buffer, uint64_t n) override;
  int64_t write(const void *data, uint64_t n) override;
  void close() override;
  ~TCPConnection() override;

  int32_t fd = -1;
};

class TLSConnection : public TConnection {
 public:
  // Loads the authorities by mode (1 PEM text, 2 CA file, 3 CA directory,
  // any other the system's CA file), connects and completes the handshake.
  TLSConnection(const char *address, sysenv *env, int32_t mode, const char *cert);
  int64_t read(void *buffer, uint64_t n) override;
  int64_t write(const void *data, uint64_t n) override;
  void close() override;
  ~TLSConnection() override;

  tls_config *config = nullptr;
  tls *ctx = nullptr;
  sockio_tlslink link;
  bool failed = false;  // a session error ended it

 private:
  void release();
};

// Errors of building a connection; none has a base class.
class URLSyntaxException {
 public:
  explicit URLSyntaxException(KVR::IO::envstring address) : address(std::move(address)) {}
  KVR::IO::envstring address;
};
class DNSLookupError {
 public:
  explicit DNSLookupError(KVR::IO::envstring address) : address(std::move(address)) {}
  KVR::IO::envstring address;
};
class ConnectionError {
 public:
  explicit ConnectionError(KVR::IO::envstring address) : address(std::move(address)) {}
  KVR::IO::envstring address;  // host:port for TCP, the host for TLS
};
class TLSCertificateError {};
class TLSClientConfigError {};
class TLSHandshakeError {};  // verification and time-outs included

class TConnectionPool {
 public:
  explicit TConnectionPool(sysenv *env);
  ~TConnectionPool();
  // A connection for the address; null for a refused address. Building
  // errors pass through with nothing filed.
  TConnection *get(const char *address, int32_t mode, const char *cert);
  // Back to the idle stack of its key; a connection not handed out is left alone.
  void release(TConnection *connection);

  sysenv *env;
  std::mutex mutex;
  std::unordered_map<TConnectionKey, std::vector<TConnection *, KVR::IO::envallocator<TConnection *>>,
                     TConnectionKeyHash, std::equal_to<TConnectionKey>,
                     KVR::IO::envallocator<std::pair<const TConnectionKey,
                                                     std::vector<TConnection *, KVR::IO::envallocator<TConnection *>>>>>
      idle;
  std::unordered_set<TConnection *, std::hash<TConnection *>, std::equal_to<TConnection *>,
                     KVR::IO::envallocator<TConnection *>>
      busy;
};

TConnectionPool *conpool_new(sysenv *env);
// Destroys every connection, idle or handed out, then the pool.
void conpool_delete(TConnectionPool *pool);
// A plain connection; null for a null pool, a refused address or short memory.
TConnection *conpool_get(TConnectionPool *pool, const char *address);
// A connection by certificate mode (0 plain); a null text with another mode
// raises std::invalid_argument.
TConnection *conpool_gettls(TConnectionPool *pool, const char *address, int32_t mode, const char *cert);
void conpool_release(TConnectionPool *pool, TConnection *connection);
// True when address is host[:port] with a host name of letters, digits, '-'
// and '_' in dot-separated labels, or a bracketed literal; out then holds it
// normalised (letters in lower case, port 8080 when none was given).
bool conpool_checkaddress(const char *address, KVR::IO::envstring &out);

#endif  // KOVRA_CPUB_CONPOOL_H
