/*
 * Opens client byte connections over TCP and TLS and moves bytes through them with bounded waits.
 * The raw calls of a connection's embedded reader and writer land in its receive and send. For TCP
 * and TLS these go on to the sockio_ functions, which try the operation first and wait in poll
 * when the socket is not ready. TLS uses the same kind of socket through two callbacks that share
 * a link record with the descriptor and the last socket error. The low-level functions answer with
 * negative codes, which the connection classes turn into exceptions.
 */
#include "cpub/sockio.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "cpub/tlsload.h"

static const char *const kSrc = "src/cpub/sockio";

// ---- time ----

double sockio_now() {
  // The monotonic clock does not jump when the wall clock is set, so deadlines built from it stay
  // valid.
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// A limit of 0 gives the present moment, a deadline that has already run out, and not 0, which
// would mean none. Limit 30 at time 100 gives 130.
double sockio_deadline(double limit) { return limit < 0 ? 0 : sockio_now() + limit; }

// The end of one wait: the earlier of the deadline and idle seconds from now;
// 0 when neither bounds it.
static double waitend(double deadline, double idle) {
  double end = idle < 0 ? 0 : sockio_now() + idle;
  // An end of 0 stands for unbounded, so it must not win as the smaller number. At time 100, idle
  // 60 and deadline 130 give 160 first and then 130; a negative idle with the same deadline gives
  // 130 too.
  if (deadline > 0 && (end == 0 || deadline < end)) end = deadline;
  return end;
}

// Waits until fd is ready for events or until end (0: no end): 1 ready, 0 out
// of time, -1 on a poll failure.
static int waitfd(int fd, short events, double end) {
  // The time left is worked out anew on each pass, so a poll cut short by a signal does not
  // lengthen the wait.
  for (;;) {
    int timeout = -1;
    if (end > 0) {
      double left = end - sockio_now();
      if (left <= 0) return 0;
      // Rounding up keeps a rest below a millisecond from becoming a timeout of 0, which would
      // spin: 0.0004 s left gives 1 ms. A rest too long for poll's int is capped, and the loop
      // goes on after that slice.
      timeout = left * 1000 >= INT_MAX ? INT_MAX : static_cast<int>(std::ceil(left * 1000));
    }
    pollfd p{fd, events, 0};
    int r = poll(&p, 1, timeout);
    // An error or hangup on the socket counts as ready as well; the caller's next socket call then
    // reports it.
    if (r > 0) return 1;
    if (r == 0) {
      if (end > 0 && sockio_now() >= end) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}

// ---- sockets ----

static void tunesocket(int fd) {
  int on = 1;
  // The results of setsockopt are ignored: the socket carries bytes without these options too.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
  // A vanished peer shows after about a minute and a half of silence.
  int idle = 30, interval = 10, count = 6;
  // The first probe goes out after 30 s of silence, and six unanswered ones 10 s apart end the
  // connection: 30 + 6 * 10 = 90 s.
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  // Request heads and chunk frames are small writes answered by the peer.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Tries the addresses in the resolver's order and keeps the first that connects. One deadline
// covers the whole list, so time spent on one address is gone for the next.
int32_t sockio_dial(const char *host, const char *port, double deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *list = nullptr;
  if (getaddrinfo(host, port, &hints, &list) != 0) return -1;
  int fd = -1;
  for (addrinfo *a = list; a; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) continue;
    int r = connect(fd, a->ai_addr, a->ai_addrlen);
    // An interrupted connect goes on in the background just like one in progress, so both wait for
    // the outcome instead of calling connect again.
    if (r != 0 && (errno == EINPROGRESS || errno == EINTR)) {
      int error = 0;
      socklen_t len = sizeof error;
      // Being writable only means that the attempt has ended; SO_ERROR tells whether it succeeded.
      // On a timeout, a poll failure or a refusal r stays nonzero and the address is given up.
      if (waitfd(fd, POLLOUT, deadline) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
          error == 0)
        r = 0;
    }
    if (r == 0) break;
    ::close(fd);
    // The test after the loop tells success from failure by fd alone, so a closed descriptor must
    // not stay in it.
    fd = -1;
    if (deadline > 0 && sockio_now() >= deadline) break;
  }
  freeaddrinfo(list);
  if (fd < 0) return -2;
  tunesocket(fd);
  return fd;
}

// Tries recv before it waits, so data already there is returned even when the deadline has passed.
// The count may be below n.
int64_t sockio_recv(int32_t fd, void *buffer, uint64_t n, double deadline, double idle) {
  double end = -1;
  for (;;) {
    ssize_t r = recv(fd, buffer, n, MSG_DONTWAIT);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    // -1 marks an end not yet worked out, a value waitend does not give. It is set once, at the
    // first empty try, so a wakeup without data does not restart the idle time.
    if (end < 0) end = waitend(deadline, idle);
    int w = waitfd(fd, POLLIN, end);
    if (w <= 0) {
      // A poll that runs out of time sets no errno, so without this line the caller would report a
      // stale number.
      if (w == 0) errno = ETIMEDOUT;
      return -1;
    }
  }
}

// May take only part of the data; the count tells the caller where to go on. There is no absolute
// deadline, so waitend gets 0 and idle alone bounds the wait.
int64_t sockio_send(int32_t fd, const void *data, uint64_t n, double idle) {
  double end = -1;
  for (;;) {
    ssize_t r = send(fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    if (end < 0) end = waitend(0, idle);
    int w = waitfd(fd, POLLOUT, end);
    if (w <= 0) {
      if (w == 0) errno = ETIMEDOUT;
      return -1;
    }
  }
}

// ---- TLS ----

// The session's byte functions: the socket stays non-blocking, and a write to
// a vanished peer gives EPIPE instead of a signal.
static ssize_t tlsreadcb(tls *, void *buffer, size_t n, void *arg) {
  // Does not wait itself: the TLS library passes the want code out of the call in progress, and
  // tlsretry does the polling. A real failure leaves its errno in link, because the return value
  // is just -1.
  auto *link = static_cast<sockio_tlslink *>(arg);
  for (;;) {
    ssize_t r = recv(link->fd, buffer, n, MSG_DONTWAIT);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TLS_WANT_POLLIN;
    link->error = errno;
    return -1;
  }
}

static ssize_t tlswritecb(tls *, const void *data, size_t n, void *arg) {
  auto *link = static_cast<sockio_tlslink *>(arg);
  for (;;) {
    ssize_t r = send(link->fd, data, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (r >= 0) return r;
    if (errno == EINTR) continue;
    // A handshake or a read may also have to write, so the direction to wait for comes from the
    // callback that stalled, not from the function that was called.
    if (errno == EAGAIN || errno == EWOULDBLOCK) return TLS_WANT_POLLOUT;
    link->error = errno;
    return -1;
  }
}

int32_t sockio_tlscasetup(tls_config *config, int32_t certtype, const char *text, size_t length) {
  struct stat st;
  switch (certtype) {
    case KVR::IO::TLS_CERT_PEM:
      // Empty text holds no authorities, so it is refused before the library sees it.
      if (length == 0) return -1;
      return tlsload_config_set_ca_mem(config, reinterpret_cast<const uint8_t *>(text), length) == 0 ? 0 : -1;
    case KVR::IO::TLS_CERT_FILE:
      return tlsload_config_set_ca_file(config, text) == 0 ? 0 : -1;
    case KVR::IO::TLS_CERT_DIR:
      // The directory is only read during handshakes: check it is there now.
      if (stat(text, &st) != 0 || !S_ISDIR(st.st_mode)) return -1;
      return tlsload_config_set_ca_path(config, text) == 0 ? 0 : -1;
    default:
      return tlsload_config_set_ca_file(config, tlsload_default_ca_cert_file()) == 0 ? 0 : -1;
  }
}

// Waits as a TLS call that returned r asks; 1 to call again, 0 out of time,
// -1 when r was a failure.
static int tlsretry(sockio_tlslink *link, int64_t r, double end) {
  // Any value but the two want codes ends the retries, a 0 for success included; sockio_tlsclose
  // relies on that.
  if (r != TLS_WANT_POLLIN && r != TLS_WANT_POLLOUT) return -1;
  int w = waitfd(link->fd, r == TLS_WANT_POLLIN ? POLLIN : POLLOUT, end);
  // The byte callbacks do not see a failed poll, so its errno is recorded here for TLSConnection
  // to report.
  if (w < 0) link->error = errno;
  return w;
}

int32_t sockio_tlsconnect(tls *ctx, sockio_tlslink *link, const char *name, double deadline) {
  // The session hands link to its callbacks on every call, so link must stay in place for as long
  // as ctx is used.
  if (tlsload_connect_cbs(ctx, tlsreadcb, tlswritecb, link, name) != 0) return -1;
  for (;;) {
    // Each pass resumes the handshake where it stalled, and the one deadline covers all passes.
    int r = tlsload_handshake(ctx);
    if (r == 0) return 0;
    int w = tlsretry(link, r, deadline);
    // The codes change here: 0 from tlsretry means out of time, but 0 from this function means
    // success, so a timeout becomes -2.
    if (w <= 0) return w == 0 ? -2 : -1;
  }
}

int64_t sockio_tlsread(tls *ctx, sockio_tlslink *link, void *buffer, uint64_t n, double deadline,
                       double idle) {
  double end = -1;
  for (;;) {
    ssize_t r = tlsload_read(ctx, buffer, n);
    if (r >= 0) return r;
    // The idle window opens at the first unfinished try and spans all retries, so bytes that
    // trickle in without completing any plaintext do not extend it.
    if (end < 0) end = waitend(deadline, idle);
    int w = tlsretry(link, r, end);
    if (w <= 0) return w == 0 ? -2 : -1;
  }
}

int64_t sockio_tlswrite(tls *ctx, sockio_tlslink *link, const void *data, uint64_t n, double idle) {
  double end = -1;
  for (;;) {
    // A retry passes the same data and length again, as the library requires after a want code.
    ssize_t r = tlsload_write(ctx, data, n);
    if (r >= 0) return r;
    if (end < 0) end = waitend(0, idle);
    int w = tlsretry(link, r, end);
    if (w <= 0) return w == 0 ? -2 : -1;
  }
}

void sockio_tlsclose(tls *ctx, sockio_tlslink *link) {
  double end = sockio_now() + 1;
  // A finished close returns 0, which is no want code, so tlsretry answers -1 and the loop ends
  // just as it does on a failure or when the second is over.
  while (tlsretry(link, tlsload_close(ctx), end) == 1) {
  }
}

namespace KVR::IO {

// Process-wide limits. The connect limit is read when a connection connects, but the idle limit is
// copied when it is built, so a later change does not reach the idle waits of existing
// connections. Each value is atomic by itself; the three are not swapped as one.
static std::atomic<double> limitconnect{30}, limithead{60}, limitidle{60};

NetLimits netlimits() { return NetLimits{limitconnect.load(), limithead.load(), limitidle.load()}; }

void setnetlimits(const NetLimits &limits) {
  limitconnect = limits.connect;
  limithead = limits.head;
  limitidle = limits.idle;
}

// ---- errors ----

const char *errnoname(int32_t n) {
  static const char *const names[132] = {
      nullptr, "EPERM", "ENOENT", "ESRCH", "EINTR", "EIO", "ENXIO", "E2BIG", "ENOEXEC", nullptr,
      "ECHILD", "EAGAIN", "ENOMEM", "EACCES", "EFAULT", nullptr, "EBUSY", "EEXIST", "EXDEV", "ENODEV",
      "ENOTDIR", "EISDIR", "EINVAL", "ENFILE", "EMFILE", "ENOTTY", "ETXTBSY", "EFBIG", "ENOSPC",
      "ESPIPE", "EROFS", "EMLINK", "EPIPE", "EDOM", "ERANGE", "EDEADLK", "ENAMETOOLONG", "ENOLCK",
      "ENOSYS", "ENOTEMPTY", "ELOOP", nullptr, "ENOMSG", "EIDRM", nullptr, nullptr, nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
      nullptr, "ENOSTR", "ENODATA", "ETIME", "ENOSR", nullptr, nullptr, nullptr, "ENOLINK", nullptr,
      nullptr, nullptr, "EPROTO", "EMULTIHOP", nullptr, "EBADMSG", "EOVERFLOW", nullptr, nullptr,
      nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, "EILSEQ", nullptr, nullptr, nullptr,
      "ENOTSOCK", "EDESTADDRREQ", "EMSGSIZE", "EPROTOTYPE", "ENOPROTOOPT", "EPROTONOSUPPORT", nullptr,
      "ENOTSUP", nullptr, "EAFNOSUPPORT", "EADDRINUSE", "EADDRNOTAVAIL", "ENETDOWN", "ENETUNREACH",
      "ENETRESET", "ECONNABORTED", "ECONNRESET", "ENOBUFS", "EISCONN", "ENOTCONN", nullptr, nullptr,
      "ETIMEDOUT", "ECONNREFUSED", nullptr, "EHOSTUNREACH", "EALREADY", "EINPROGRESS", "ESTALE",
      nullptr, nullptr, nullptr, nullptr, nullptr, "EDQUOT", nullptr, nullptr, "ECANCELED", nullptr,
      nullptr, nullptr, nullptr, "EOWNERDEAD", "ENOTRECOVERABLE"};
  // The range is tested before n is used as an index. Null slots also give "?": 11 yields
  // "EAGAIN", 15 yields "?".
  if (n < 1 || n > 131 || !names[n]) return "?";
  return names[n];
}

// name points into the static table of errnoname, so the exception owns no memory.
ConnectionWriteError::ConnectionWriteError(const char *file, int line, int32_t error)
    : file(file), line(line), error(error), name(errnoname(error)) {}

ConnectionReadError::ConnectionReadError(const char *file, int line, int32_t error)
    : file(file), line(line), error(error), name(errnoname(error)) {}

TLSError::TLSError(const char *file, int line, const char *text) : Error(file, line) {
  // The text is copied because it can belong to a TLS session that is freed before the exception
  // is caught. Longer text is cut to 255 characters; strncpy writes no NUL then, so the next line
  // does.
  std::strncpy(message, text ? text : "", sizeof message - 1);
  message[sizeof message - 1] = 0;
}

// ---- roots ----

uint64_t SocketReader::rawread(void *buffer, uint64_t n) { return connection->receive(buffer, n); }
uint64_t SocketWriter::rawwrite(const void *data, uint64_t n) { return connection->send(data, n); }

// The embedded streams keep a pointer to this object, so it must stay where it is. The derived
// part is not built yet at this point, so they may only store the pointer.
AbstractSocketConnection::AbstractSocketConnection(sysenv *env)
    : env(env), in(env, this), out(env, this), waitidle(netlimits().idle) {}

// A port text, or the default port when it is empty.
static std::string_view portor(std::string_view port, const char *fallback) {
  return port.empty() ? std::string_view(fallback) : port;
}

static envstring portnumber(sysenv *env, int32_t port, const char *fallback) {
  if (port <= 0) return envstring(fallback, envallocator<char>(env));
  // A positive 32-bit number has at most 10 digits, so it fits with its NUL.
  char digits[16];
  std::snprintf(digits, sizeof digits, "%d", port);
  return envstring(digits, envallocator<char>(env));
}

// ---- plain TCP ----

SocketConnection::SocketConnection(sysenv *env, const URI &url)
    : SocketConnection(env, url.host(), portor(url.port(), "80")) {}

// The texts become strings of their own, so the views need not outlive the call and getaddrinfo
// gets names that end in a NUL.
SocketConnection::SocketConnection(sysenv *env, std::string_view host, std::string_view port)
    : AbstractSocketConnection(env),
      host(host, envallocator<char>(env)),
      port(portor(port, "80"), envallocator<char>(env)) {}

void SocketConnection::connect() {
  int32_t r = sockio_dial(host.c_str(), port.c_str(), sockio_deadline(netlimits().connect));
  // A failed lookup has its own exception, so -1 is tested before the general negative case.
  if (r == -1) throw ConnectionAddressError(kSrc, __LINE__);
  if (r < 0) throw ConnectionError(kSrc, __LINE__);
  fd = r;
}

uint64_t SocketConnection::send(const void *data, uint64_t n) {
  int64_t r = sockio_send(fd, data, n, waitidle);
  // errno still holds the cause left by sockio_send, ETIMEDOUT included, so no other call may come
  // in between.
  if (r < 0) throw ConnectionWriteError(kSrc, __LINE__, errno);
  // A short count is passed on as it is, unlike in TLSConnection::send, which loops.
  return static_cast<uint64_t>(r);
}

uint64_t SocketConnection::receive(void *buffer, uint64_t n) {
  int64_t r = sockio_recv(fd, buffer, n, waitdeadline, waitidle);
  if (r < 0) throw ConnectionReadError(kSrc, __LINE__, errno);
  return static_cast<uint64_t>(r);
}

void SocketConnection::close() {
  // A descriptor of -1 marks the closed state, so the destructor can call this again without
  // closing a number that the system has since given to another file.
  if (fd >= 0) ::close(fd);
  fd = -1;
}

SocketConnection::~SocketConnection() { close(); }

// ---- TLS ----

TLSConnection::TLSConnection(sysenv *env, const URI &url, int32_t certtype, std::string_view cert)
    : TLSConnection(env, url.host(), url.port(), certtype, cert) {}

TLSConnection::TLSConnection(sysenv *env, std::string_view host, std::string_view port,
                             int32_t certtype, std::string_view cert)
    : AbstractSocketConnection(env),
      host(host, envallocator<char>(env)),
      port(portor(port, "443"), envallocator<char>(env)) {
  // The destructor does not run when a constructor throws, so setup frees ctx itself on its
  // failure paths.
  setup(certtype, cert);
}

void TLSConnection::setup(int32_t certtype, std::string_view cert) {
  gio_newtlsclient(&ctx);
  tls_config *config = tlsload_config_new();
  if (!config) {
    tlsload_free(ctx);
    throw std::bad_alloc();
  }
  int32_t status = 0;  // 1: authorities refused, 2: configuration refused
  // Building the string can throw, so the handler releases the configuration and the session
  // before passing the exception on.
  try {
    // The paths must end in a NUL; the PEM text goes with its length.
    envstring text(cert, envallocator<char>(env));
    if (sockio_tlscasetup(config, certtype, text.c_str(), text.size()) != 0)
      status = 1;
    else if (tlsload_configure(ctx, config) != 0)
      status = 2;
  } catch (...) {
    tlsload_config_free(config);
    tlsload_free(ctx);
    throw;
  }
  // A configured session keeps its own reference to the configuration, so this one can go on
  // success as well.
  tlsload_config_free(config);
  if (status == 0) return;
  // The message is the session's own text and must be copied before ctx is freed. With status 1
  // the copy is dropped, because TLSCertificateError carries no text.
  TLSError error(kSrc, __LINE__, tlsload_error(ctx));
  tlsload_free(ctx);
  ctx = nullptr;
  if (status == 1) throw TLSCertificateError(kSrc, __LINE__);
  throw error;
}

void TLSConnection::connect() {
  // One deadline spans dialling and handshake: with a limit of 30, a dial that takes 10 s leaves
  // 20 s for the handshake.
  const double deadline = sockio_deadline(netlimits().connect);
  int32_t fd = sockio_dial(host.c_str(), port.c_str(), deadline);
  if (fd == -1) throw ConnectionAddressError(kSrc, __LINE__);
  if (fd < 0) throw ConnectionError(kSrc, __LINE__);
  // Stored before the handshake, because the callbacks take the socket from link and close() must
  // find it if the handshake throws.
  link.fd = fd;
  int32_t r = sockio_tlsconnect(ctx, &link, host.c_str(), deadline);
  if (r == -2) throw TLSError(kSrc, __LINE__, "TLS handshake timed out");
  if (r != 0) throw TLSError(kSrc, __LINE__, tlsload_error(ctx));
}

uint64_t TLSConnection::send(const void *data, uint64_t n) {
  // After a failed send part of a record may already be out, so the session sends nothing more and
  // raises the same error again.
  if (writeerror) throw ConnectionWriteError(kSrc, __LINE__, writeerror);
  if (n == 0) return 0;
  auto *p = static_cast<const unsigned char *>(data);
  uint64_t done = 0;
  // The library may take only part of the data. Each round gets a new idle window, so with 60 s a
  // long send can last for minutes as long as every round makes progress.
  while (done < n) {
    int64_t r = sockio_tlswrite(ctx, &link, p + done, n - done, waitidle);
    if (r < 0) {
      // A session failure without a socket error is a protocol error.
      writeerror = r == -2 ? ETIMEDOUT : link.error ? link.error : EPROTO;
      throw ConnectionWriteError(kSrc, __LINE__, writeerror);
    }
    done += static_cast<uint64_t>(r);
  }
  return done;
}

uint64_t TLSConnection::receive(void *buffer, uint64_t n) {
  // The two directions keep separate errors: a failed send does not stop later receives.
  if (readerror) throw ConnectionReadError(kSrc, __LINE__, readerror);
  int64_t r = sockio_tlsread(ctx, &link, buffer, n, waitdeadline, waitidle);
  if (r < 0) {
    // The timeout is tested first because it leaves no errno in link.
    readerror = r == -2 ? ETIMEDOUT : link.error ? link.error : EPROTO;
    throw ConnectionReadError(kSrc, __LINE__, readerror);
  }
  return static_cast<uint64_t>(r);
}

void TLSConnection::close() {
  if (closed) return;
  closed = true;
  // The closing alert needs a working session, so it is skipped after a failed send or receive.
  if (ctx && link.fd >= 0 && !readerror && !writeerror) sockio_tlsclose(ctx, &link);
  if (link.fd >= 0) ::close(link.fd);
  link.fd = -1;
}

TLSConnection::~TLSConnection() {
  // The closing alert still uses ctx, so the session is freed only afterwards.
  close();
  if (ctx) tlsload_free(ctx);
}

// ---- host functions ----

uint64_t GenericConnection::send(const void *data, uint64_t n) {
  size_t r = writef(handle, data, n);
  // A -1 from writef becomes the largest size_t, which is above n and so gives 0.
  return r > n ? 0 : r;
}

uint64_t GenericConnection::receive(void *buffer, uint64_t n) {
  size_t r = readf(handle, buffer, n);
  // To the caller a 0 means that the data has ended, so an impossible count ends the stream.
  return r > n ? 0 : r;
}

}  // namespace KVR::IO

using namespace KVR::IO;

SocketConnection *sockio_newsocketconnection(sysenv *env, const char *host, int32_t port) {
  // digits must live until the constructor has copied the view made from it. Port 8080 gives
  // "8080", port 0 gives "80".
  envstring digits = portnumber(env, port, "80");
  return make<SocketConnection>(env, env, std::string_view(host ? host : ""), std::string_view(digits));
}

TLSConnection *sockio_newtlsconnection(sysenv *env, const char *host, int32_t port, int32_t certtype,
                                       std::string_view cert) {
  envstring digits = portnumber(env, port, "443");
  return make<TLSConnection>(env, env, std::string_view(host ? host : ""), std::string_view(digits),
                             certtype, cert);
}
