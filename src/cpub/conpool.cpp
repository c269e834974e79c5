/*
 * Hands out plain TCP or TLS byte connections and takes them back for reuse. A request's address
 * is checked and normalised, then joined with the trust settings into a key; the pool pops an idle
 * connection under that key or builds one, and records it in busy until release moves it back. The
 * mutex guards idle and busy but is not held while connecting. Constructors throw on failure,
 * while the C-style wrappers turn only std::bad_alloc into null.
 */
#include "cpub/conpool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "cpub/md5.h"
#include "cpub/tlsload.h"

static const char *const kSrc = "src/cpub/conpool";

using KVR::IO::envallocator;
using KVR::IO::envstring;

// ---- keys ----

bool TConnectionKey::operator==(const TConnectionKey &o) const {
  // Compares the same four fields that the hash mixes; a field added to one must go into the
  // other, or equal keys could land in different buckets.
  return tls == o.tls && trust == o.trust && address == o.address &&
         std::memcmp(certdigest, o.certdigest, sizeof certdigest) == 0;
}

size_t TConnectionKeyHash::operator()(const TConnectionKey &k) const {
  uint64_t h = 1469598103934665603ull;  // FNV-1a over every part of the key
  auto mix = [&h](const void *p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const unsigned char *>(p)[i]) * 1099511628211ull;
  };
  mix(&k.tls, sizeof k.tls);
  mix(&k.trust, sizeof k.trust);
  mix(k.address.data(), k.address.size());
  mix(k.certdigest, sizeof k.certdigest);
  return h;
}

// The key of a connection to a normalised address: a TLS connection's trust
// is where its authorities come from, and the digest that of the text.
static TConnectionKey makekey(sysenv *env, const char *address, int32_t mode, const char *cert) {
  TConnectionKey key(mode != 0, envstring(address, envallocator<char>(env)));
  if (mode == 0) return key;
  // Modes outside 0 to 3 all become trust 4, and the text is then left out of the digest: modes 7
  // and 9 with different texts share one key.
  key.trust = mode >= 1 && mode <= 3 ? mode : 4;
  if (key.trust != 4 && cert) {
    md5_ctx ctx;
    md5_init(&ctx);
    md5_update(&ctx, cert, static_cast<int32_t>(std::min<size_t>(std::strlen(cert), INT32_MAX)));
    md5_final(&ctx, key.certdigest);
  }
  return key;
}

// ---- addresses ----

static bool hostchar(char c) {
  // Plain ASCII ranges, so the result does not depend on the locale as isalnum would.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// Writes out only on success. "Example.COM" and "example.com:" both become "example.com:8080", so
// they share connections.
bool conpool_checkaddress(const char *address, envstring &out) {
  if (!address) return false;
  const std::string_view s(address);
  size_t i = 0;
  if (!s.empty() && s[0] == '[') {
    size_t close = s.find(']');
    if (close == std::string_view::npos) return false;
    i = close + 1;
  } else {
    if (s.empty() || !hostchar(s[0])) return false;
    for (;;) {
      while (i < s.size() && hostchar(s[i])) ++i;
      if (i < s.size() && s[i] == '.') {
        // A dot must be followed by a host character, which refuses "a..b" and a trailing dot.
        if (i + 1 >= s.size() || !hostchar(s[i + 1])) return false;
        ++i;
        continue;
      }
      break;
    }
  }
  const std::string_view host = s.substr(0, i);
  std::string_view port;
  if (i < s.size()) {
    if (s[i] != ':') return false;
    port = s.substr(i + 1);
    // At most five digits keeps value at 99999 or below, so the sum cannot overflow before the
    // range test.
    if (port.size() > 5) return false;
    long value = 0;
    for (char c : port) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
  }
  envstring normal(host, out.get_allocator());
  for (char &c : normal)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  normal.append(":").append(port.empty() ? std::string_view("8080") : port);
  out = std::move(normal);
  return true;
}

// Host and port of an address, split at its last ':'; a bracketed host loses
// its brackets.
static void splitaddress(sysenv *env, const char *address, envstring &host, envstring &port) {
  const std::string_view s(address ? address : "");
  // The last colon is the separator, since a bracketed literal has colons of its own: "[::1]:443"
  // gives host "::1" and port "443".
  const size_t colon = s.rfind(':');
  if (s.empty() || colon == std::string_view::npos)
    throw URLSyntaxException(envstring(s, envallocator<char>(env)));
  std::string_view h = s.substr(0, colon);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') h = h.substr(1, h.size() - 2);
  host.assign(h);
  port.assign(s.substr(colon + 1));
}

// ---- connections ----

int64_t TConnection::writeall(const void *data, uint64_t n) {
  auto *p = static_cast<const char *>(data);
  uint64_t done = 0;
  while (done < n) {
    int64_t r = write(p + done, n - done);
    // A write of 0 bytes also ends the loop, which could otherwise spin forever; callers detect
    // failure by a result below n.
    if (r <= 0) break;
    done += static_cast<uint64_t>(r);
  }
  return static_cast<int64_t>(done);
}

TCPConnection::TCPConnection(const char *address, sysenv *env) : TConnection(env, makekey(env, address, 0, nullptr)) {
  envstring host{envallocator<char>(env)}, port{envallocator<char>(env)};
  splitaddress(env, address, host, port);
  int32_t r = sockio_dial(host.c_str(), port.c_str(), sockio_deadline(KVR::IO::netlimits().connect));
  // The dial reports a failed lookup as -1 and other failures as other negative values. Throwing
  // here leaks no descriptor, as none was returned.
  if (r == -1) throw DNSLookupError(key.address);
  if (r < 0) throw ConnectionError(key.address);
  fd = r;
}

int64_t TCPConnection::read(void *buffer, uint64_t n) {
  return sockio_recv(fd, buffer, n, 0, KVR::IO::netlimits().idle);
}

int64_t TCPConnection::write(const void *data, uint64_t n) {
  return sockio_send(fd, data, n, KVR::IO::netlimits().idle);
}

void TCPConnection::close() {
  if (fd >= 0) ::close(fd);
  // Resetting fd makes a repeated close harmless; the old number may already belong to another
  // open file.
  fd = -1;
}

TCPConnection::~TCPConnection() { close(); }

TLSConnection::TLSConnection(const char *address, sysenv *env, int32_t mode, const char *cert)
    : TConnection(env, makekey(env, address, mode, cert)) {
  // The destructor does not run for an object whose constructor throws, so everything acquired so
  // far is released by hand before the error goes on.
  try {
    config = tlsload_config_new();
    if (!config) throw std::bad_alloc();
    ctx = tlsload_client();
    if (!ctx) throw std::bad_alloc();
    envstring host{envallocator<char>(env)}, port{envallocator<char>(env)};
    splitaddress(env, address, host, port);
    const size_t length = cert ? std::strlen(cert) : 0;
    // Authorities are loaded and configured before dialling, so a bad certificate fails without
    // any network traffic.
    if (sockio_tlscasetup(config, mode, cert ? cert : "", length) != 0) throw TLSCertificateError();
    if (tlsload_configure(ctx, config) != 0) throw TLSClientConfigError();
    // One deadline covers both dial and handshake: time spent connecting is taken from what the
    // handshake may use.
    const double deadline = sockio_deadline(KVR::IO::netlimits().connect);
    link.fd = sockio_dial(host.c_str(), port.c_str(), deadline);
    // Carries the host alone, and a failed lookup is not told apart from a refused connection as
    // it is for TCP.
    if (link.fd < 0) throw ConnectionError(host);
    int32_t r = sockio_tlsconnect(ctx, &link, host.c_str(), deadline);
    if (r != 0) throw TLSHandshakeError();
  } catch (...) {
    release();
    throw;
  }
}

void TLSConnection::release() {
  // The context is freed in close, before the configuration it was set up with.
  close();
  if (config) tlsload_config_free(config);
  config = nullptr;
}

// A session failure is an error, not the end of the data.
int64_t TLSConnection::read(void *buffer, uint64_t n) {
  // Once a read or write has failed, the session stays failed and further calls return -1 without
  // touching the socket.
  if (failed || !ctx) return -1;
  int64_t r = sockio_tlsread(ctx, &link, buffer, n, 0, KVR::IO::netlimits().idle);
  if (r >= 0) return r;
  failed = true;
  // -2 means the time limit passed; otherwise the socket's own error is passed on, or EPROTO when
  // the fault lay in the TLS session.
  errno = r == -2 ? ETIMEDOUT : link.error ? link.error : EPROTO;
  return -1;
}

int64_t TLSConnection::write(const void *data, uint64_t n) {
  if (failed || !ctx) return -1;
  if (n == 0) return 0;
  int64_t r = sockio_tlswrite(ctx, &link, data, n, KVR::IO::netlimits().idle);
  if (r >= 0) return r;
  failed = true;
  errno = r == -2 ? ETIMEDOUT : link.error ? link.error : EPROTO;
  return -1;
}

void TLSConnection::close() {
  if (ctx) {
    // The closing exchange is skipped after a session error, since the session can no longer carry
    // it.
    if (link.fd >= 0 && !failed) sockio_tlsclose(ctx, &link);
    tlsload_free(ctx);
    ctx = nullptr;
  }
  if (link.fd >= 0) ::close(link.fd);
  link.fd = -1;
}

TLSConnection::~TLSConnection() { release(); }

// ---- pool ----

TConnectionPool::TConnectionPool(sysenv *env)
    : env(env),
      idle(16, TConnectionKeyHash(), std::equal_to<TConnectionKey>(), envallocator<char>(env)),
      busy(16, std::hash<TConnection *>(), std::equal_to<TConnection *>(), envallocator<char>(env)) {}

static void destroyconnection(TConnection *c) {
  // Saved first, because the destructor ends the life of the object that holds it. The virtual
  // destructor then picks TCP or TLS cleanup.
  sysenv *env = c->env;
  c->~TConnection();
  sysenv_free(env, kSrc, __LINE__, c);
}

TConnectionPool::~TConnectionPool() {
  std::lock_guard<std::mutex> lock(mutex);
  for (auto &entry : idle)
    for (TConnection *c : entry.second) destroyconnection(c);
  idle.clear();
  for (TConnection *c : busy) destroyconnection(c);
  busy.clear();
}

// The address is judged before the certificate, so a refused address gives null even when the text
// is missing.
TConnection *TConnectionPool::get(const char *address, int32_t mode, const char *cert) {
  envstring normal{envallocator<char>(env)};
  if (!conpool_checkaddress(address, normal)) return nullptr;
  if (mode != 0 && !cert) throw std::invalid_argument("certificate text");
  TConnectionKey key = makekey(env, normal.c_str(), mode, cert);
  {
    std::lock_guard<std::mutex> lock(mutex);
    auto it = idle.find(key);
    if (it != idle.end() && !it->second.empty()) {
      TConnection *c = it->second.back();
      // Filed as busy before it leaves the stack: if the insert throws, the connection is still
      // idle and not lost.
      busy.insert(c);
      it->second.pop_back();
      return c;
    }
  }
  // Lookup, connection and handshake run with the pool free.
  void *memory = sysenv_alloc(env, kSrc, __LINE__, 1, mode != 0 ? sizeof(TLSConnection) : sizeof(TCPConnection));
  if (!memory) throw std::bad_alloc();
  TConnection *c;
  try {
    if (mode != 0)
      c = new (memory) TLSConnection(normal.c_str(), env, mode, cert);
    else
      c = new (memory) TCPConnection(normal.c_str(), env);
  } catch (...) {
    // Construction failed, so only raw memory is left to free; after a successful construction the
    // whole connection must be destroyed, as below.
    sysenv_free(env, kSrc, __LINE__, memory);
    throw;
  }
  try {
    std::lock_guard<std::mutex> lock(mutex);
    busy.insert(c);
  } catch (...) {
    destroyconnection(c);
    throw;
  }
  return c;
}

void TConnectionPool::release(TConnection *c) {
  std::lock_guard<std::mutex> lock(mutex);
  // Only connections in busy are accepted, so releasing twice cannot file one connection for two
  // callers.
  if (busy.find(c) == busy.end()) return;
  try {
    // Pushed before it is erased from busy, so a failed allocation leaves it owned by the pool. An
    // empty stack left behind is harmless, as get tests for it.
    idle.try_emplace(c->key, envallocator<TConnection *>(env)).first->second.push_back(c);
    busy.erase(c);
  } catch (const std::bad_alloc &) {
    // Out of memory: the connection stays filed as handed out.
  }
}

TConnectionPool *conpool_new(sysenv *env) {
  if (!env) return nullptr;
  try {
    return KVR::IO::make<TConnectionPool>(env, env);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void conpool_delete(TConnectionPool *pool) {
  if (pool) KVR::IO::destroy(pool);
}

TConnection *conpool_get(TConnectionPool *pool, const char *address) {
  return conpool_gettls(pool, address, 0, nullptr);
}

TConnection *conpool_gettls(TConnectionPool *pool, const char *address, int32_t mode, const char *cert) {
  if (!pool) return nullptr;
  try {
    // Only short memory becomes null here; connection errors and std::invalid_argument reach the
    // caller.
    return pool->get(address, mode, cert);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

void conpool_release(TConnectionPool *pool, TConnection *connection) {
  if (pool && connection) pool->release(connection);
}
