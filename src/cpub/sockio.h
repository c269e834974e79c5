// Client byte connections for the stream layer: plain TCP, TLS that always
// verifies the server's chain and name, and a connection over the host's own
// read and write functions. Each exposes an embedded reader and writer.
//
// Every wait is bounded. Connecting, handshake included, ends after the
// connect limit; a receive ends at the deadline its owner set or after the
// limit without progress; a send ends after the limit without progress. A
// wait that the owner left without a limit relies on TCP keepalive, which
// notices a peer that vanished. Sends never raise a process signal.
#ifndef KOVRA_CPUB_SOCKIO_H
#define KOVRA_CPUB_SOCKIO_H

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cpub/gio.h"

struct tls;
struct tls_config;

// The socket under a TLS session, and the last error of its functions.
struct sockio_tlslink {
  int32_t fd = -1;
  int32_t error = 0;
};

namespace KVR::IO {

// Where a TLS connection takes the authorities it trusts from. Any other
// value means the system's CA file.
enum TLS_CERT_TYPE : int32_t {
  TLS_CERT_SYSTEM = 0,  // the system CA file; the text is ignored
  TLS_CERT_PEM = 1,     // the text holds PEM certificates
  TLS_CERT_FILE = 2,    // the text is the path of a CA file
  TLS_CERT_DIR = 3,     // the text is the path of a hashed CA directory
};

// Time limits of network waits in seconds (negative: no limit). Shorter
// limits are for tests; the defaults stand otherwise.
struct NetLimits {
  double connect = 30;  // connect and TLS handshake, name lookup excluded
  double head = 60;     // a whole response head
  double idle = 60;     // any other wait without progress
};
NetLimits netlimits();
void setnetlimits(const NetLimits &limits);

// The name lookup of host and port failed.
class ConnectionAddressError : public Error {
 public:
  using Error::Error;
};
// No resolved address accepted a connection in time.
class ConnectionError : public Error {
 public:
  using Error::Error;
};
// send failed or timed out (ETIMEDOUT); a root of its own.
class ConnectionWriteError {
 public:
  ConnectionWriteError(const char *file, int line, int32_t error);
  const char *file;
  int line;
  int32_t error;
  const char *name;  // errnoname(error)
};
// recv failed or timed out (ETIMEDOUT); a root of its own.
class ConnectionReadError {
 public:
  ConnectionReadError(const char *file, int line, int32_t error);
  const char *file;
  int line;
  int32_t error;
  const char *name;
};
// The authorities given could not be loaded.
class TLSCertificateError : public Error {
 public:
  using Error::Error;
};
// Configuration, connection or handshake (verification included) failed.
class TLSError : public Error {
 public:
  TLSError(const char *file, int line, const char *text);
  char message[256];
};

// The POSIX name of a Linux error number 1..131, else "?".
const char *errnoname(int32_t n);

class AbstractSocketConnection;

class SocketReader : public AbstractReader {
 public:
  SocketReader(sysenv *env, AbstractSocketConnection *connection)
      : AbstractReader(env), connection(connection) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override {}  // lives inside its connection
  AbstractSocketConnection *connection;
};

class SocketWriter : public AbstractWriter {
 public:
  SocketWriter(sysenv *env, AbstractSocketConnection *connection)
      : AbstractWriter(env), connection(connection) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void dispose() override {}
  AbstractSocketConnection *connection;
};

class AbstractSocketConnection {
 public:
  explicit AbstractSocketConnection(sysenv *env);
  AbstractSocketConnection(const AbstractSocketConnection &) = delete;
  AbstractSocketConnection &operator=(const AbstractSocketConnection &) = delete;

  virtual void connect() = 0;
  // Up to n bytes to the peer; the count taken.
  virtual uint64_t send(const void *data, uint64_t n) = 0;
  // Up to n bytes; 0 when the peer ended the data.
  virtual uint64_t receive(void *buffer, uint64_t n) = 0;
  // Releases the transport; a second call does nothing.
  virtual void close() = 0;
  virtual ~AbstractSocketConnection() = default;
  virtual void dispose() = 0;

  AbstractReader *reader() { return &in; }
  AbstractWriter *writer() { return &out; }

  // Bounds of the waits that follow: receives end at deadline (monotonic
  // seconds of sockio_now, 0: none), and every wait after idle seconds
  // without progress (negative: none).
  void setwaits(double deadline, double idle) {
    waitdeadline = deadline;
    waitidle = idle;
  }

  sysenv *env;
  SocketReader in;
  SocketWriter out;
  double waitdeadline = 0;
  double waitidle;
};

// Plain TCP. A URL without a port uses 80.
class SocketConnection : public AbstractSocketConnection {
 public:
  SocketConnection(sysenv *env, const URI &url);
  SocketConnection(sysenv *env, std::string_view host, std::string_view port);
  void connect() override;
  uint64_t send(const void *data, uint64_t n) override;
  uint64_t receive(void *buffer, uint64_t n) override;
  void close() override;
  ~SocketConnection() override;
  void dispose() override { destroy(this); }

  int32_t fd = -1;
  envstring host;
  envstring port;
};

// TLS over TCP. A URL without a port uses 443. The authorities are loaded at
// construction (TLSCertificateError), before any connection.
class TLSConnection : public AbstractSocketConnection {
 public:
  TLSConnection(sysenv *env, const URI &url, int32_t certtype, std::string_view cert);
  TLSConnection(sysenv *env, std::string_view host, std::string_view port, int32_t certtype,
                std::string_view cert);
  void connect() override;
  uint64_t send(const void *data, uint64_t n) override;
  uint64_t receive(void *buffer, uint64_t n) override;
  void close() override;
  ~TLSConnection() override;
  void dispose() override { destroy(this); }

  tls *ctx = nullptr;
  sockio_tlslink link;
  envstring host;  // also the name the certificate must carry
  envstring port;
  bool closed = false;
  int32_t readerror = 0;   // errno of the first failed receive, sticky
  int32_t writeerror = 0;  // errno of the first failed send, sticky

 private:
  void setup(int32_t certtype, std::string_view cert);
};

// Forwards to the host's functions, which carry the bytes; connect and close
// do nothing, and the object lives in its caller's frame. A count above the
// size asked for counts as 0.
class GenericConnection : public AbstractSocketConnection {
 public:
  GenericConnection(sysenv *env, void *handle, readfn readf, writefn writef)
      : AbstractSocketConnection(env), handle(handle), readf(readf), writef(writef) {}
  void connect() override {}
  uint64_t send(const void *data, uint64_t n) override;
  uint64_t receive(void *buffer, uint64_t n) override;
  void close() override {}
  void dispose() override {}

  void *handle;
  readfn readf;
  writefn writef;
};

}  // namespace KVR::IO

// ---- plain socket functions, shared with the other network modules ----

// Monotonic seconds.
double sockio_now();
// The deadline limit seconds from now, or 0 (none) for a negative limit.
double sockio_deadline(double limit);
// A connected non-blocking stream socket (close-on-exec, keepalive, no
// delay): the descriptor, -1 when the lookup failed, -2 when no address
// accepted a connection by the deadline (0: none).
int32_t sockio_dial(const char *host, const char *port, double deadline);
// One receive or send, waiting for the socket until the deadline and at most
// idle seconds (negative: no limit): the count, or -1 with errno set
// (ETIMEDOUT when the time ran out). Sends raise no signal.
int64_t sockio_recv(int32_t fd, void *buffer, uint64_t n, double deadline, double idle);
int64_t sockio_send(int32_t fd, const void *data, uint64_t n, double idle);
// Sets where a TLS configuration takes its authorities from (any type other
// than 1 to 3 is the system CA file). 0, or -1 when they cannot be loaded.
int32_t sockio_tlscasetup(tls_config *config, int32_t certtype, const char *text, size_t length);
// Runs the client side of a TLS session over link's socket, with server name
// verification against name: 0, -1 on failure (tls_error), -2 out of time.
int32_t sockio_tlsconnect(tls *ctx, sockio_tlslink *link, const char *name, double deadline);
// One tls_read or tls_write with waits as above: the count, -1 on failure,
// -2 out of time.
int64_t sockio_tlsread(tls *ctx, sockio_tlslink *link, void *buffer, uint64_t n, double deadline,
                       double idle);
int64_t sockio_tlswrite(tls *ctx, sockio_tlslink *link, const void *data, uint64_t n, double idle);
// Sends the closing alert, waiting at most a second.
void sockio_tlsclose(tls *ctx, sockio_tlslink *link);

// Connections from a host name and port number (a port of 0 or below takes
// the scheme's default); std::bad_alloc and the construction errors raise.
KVR::IO::SocketConnection *sockio_newsocketconnection(sysenv *env, const char *host, int32_t port);
KVR::IO::TLSConnection *sockio_newtlsconnection(sysenv *env, const char *host, int32_t port,
                                                int32_t certtype, std::string_view cert);

#endif  // KOVRA_CPUB_SOCKIO_H
