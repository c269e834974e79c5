// Loopback HTTP/1.1 server for the network tests. It binds 127.0.0.1 on an
// ephemeral port, serves every accepted connection on a thread of its own by
// the test's script (plain or TLS), and records the raw bytes of each request.
// Every wait is bounded, and the destructor stops and joins every thread, so
// a test that goes wrong fails instead of hanging.
//
//   loopserver::Server server(loopserver::answers({"HTTP/1.1 204 No Content\r\n\r\n"}));
//   ... connect to server.url() ...
//   EXPECT_EQ(server.requests()[0], "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
//
// Certificates come from the openssl command, made once per process:
// certs() holds a CA, a second CA and server certificates signed by them.
#ifndef KOVRA_TESTS_SUPPORT_LOOPSERVER_H
#define KOVRA_TESTS_SUPPORT_LOOPSERVER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <tls.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace loopserver {

// ---- certificates ----

struct Certs {
  std::string dir;
  std::string ca, ca2;        // CA certificate files
  std::string capem;          // the text of ca
  std::string cadir;          // a hashed directory holding ca
  std::string server, serverkey;    // localhost and 127.0.0.1, signed by ca
  std::string other, otherkey;      // only the name other.invalid, signed by ca
  std::string expired, expiredkey;  // as server, but expired in 2001
  std::string foreign, foreignkey;  // as server, signed by ca2
};

inline void run(const std::string &command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    throw std::runtime_error("test certificates: failed: " + command);
}

inline std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline Certs makecerts() {
  namespace fs = std::filesystem;
  char templ[] = "/tmp/kovra-certs-XXXXXX";
  if (!mkdtemp(templ)) throw std::runtime_error("test certificates: no temporary directory");
  Certs c;
  c.dir = templ;
  const std::string d = c.dir + "/";
  std::ofstream(d + "ca.cnf") << "[ca]\ndefault_ca = test\n"
                                 "[test]\ndatabase = " << d << "index.txt\nserial = " << d
                              << "serial\nnew_certs_dir = " << d
                              << "\ndefault_md = sha256\npolicy = anything\nunique_subject = no\n"
                                 "[anything]\ncommonName = supplied\n"
                                 "[local]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
                                 "subjectAltName = DNS:localhost,IP:127.0.0.1\n"
                                 "[other]\nbasicConstraints = CA:FALSE\nextendedKeyUsage = serverAuth\n"
                                 "subjectAltName = DNS:other.invalid\n";
  std::ofstream(d + "index.txt");
  std::ofstream(d + "serial") << "01\n";
  const std::string ec = " -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes ";
  for (const char *name : {"ca", "ca2"})
    run("openssl req -x509" + ec + "-keyout " + d + name + ".key -out " + d + name +
        ".pem -subj '/CN=Kovra test " + name + "' -days 3650"
        " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign");
  auto leaf = [&](const std::string &name, const char *ca, const char *section, const char *dates) {
    run("openssl req -new" + ec + "-keyout " + d + name + ".key -out " + d + name +
        ".csr -subj /CN=" + (std::string(section) == "other" ? "other.invalid" : "localhost"));
    run("openssl ca -batch -config " + d + "ca.cnf -extensions " + section + " -cert " + d + ca +
        ".pem -keyfile " + d + ca + ".key -in " + d + name + ".csr -out " + d + name + ".pem " + dates);
  };
  leaf("server", "ca", "local", "-days 3650");
  leaf("other", "ca", "other", "-days 3650");
  leaf("expired", "ca", "local", "-startdate 20000101000000Z -enddate 20010101000000Z");
  leaf("foreign", "ca2", "local", "-days 3650");
  c.ca = d + "ca.pem";
  c.ca2 = d + "ca2.pem";
  c.capem = slurp(c.ca);
  c.cadir = d + "cadir";
  fs::create_directory(c.cadir);
  fs::copy_file(c.ca, c.cadir + "/ca.pem");
  run("openssl rehash " + c.cadir);
  c.server = d + "server.pem";
  c.serverkey = d + "server.key";
  c.other = d + "other.pem";
  c.otherkey = d + "other.key";
  c.expired = d + "expired.pem";
  c.expiredkey = d + "expired.key";
  c.foreign = d + "foreign.pem";
  c.foreignkey = d + "foreign.key";
  return c;
}

// The process's certificates; removed when it exits.
inline const Certs &certs() {
  static const Certs c = [] {
    Certs made = makecerts();
    static std::string dir = made.dir;
    std::atexit([] { std::filesystem::remove_all(dir); });
    return made;
  }();
  return c;
}

// ---- connections ----

class Server;

// One accepted connection, as the script sees it. Reads and writes give up
// after their time limit or when the server stops.
class Peer {
 public:
  Peer(Server *server, int fd, tls *session) : server(server), fd(fd), session(session) {}
  ~Peer() { close(); }

  // The next request, head and framed body, as received (and recorded by
  // the server); empty when the client closed or time ran out first.
  inline std::string request(double seconds = 10);
  // Whatever arrives until the client closes or the time runs out.
  std::string rest(double seconds) {
    std::string got = std::move(pending);
    pending.clear();
    const auto end = clock::now() + secs(seconds);
    char buf[16384];
    for (;;) {
      long n = receive(buf, sizeof buf, end);
      if (n <= 0) return got;
      got.append(buf, n);
    }
  }
  // Sends all bytes; false when the client is gone or stopped reading.
  bool send(std::string_view bytes, double seconds = 10) {
    const auto end = clock::now() + secs(seconds);
    size_t done = 0;
    while (done < bytes.size()) {
      long r;
      if (session) {
        r = tls_write(session, bytes.data() + done, bytes.size() - done);
        if (r == TLS_WANT_POLLIN || r == TLS_WANT_POLLOUT) {
          if (!wait(r == TLS_WANT_POLLIN ? POLLIN : POLLOUT, end)) return false;
          continue;
        }
      } else {
        r = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
          if (!wait(POLLOUT, end)) return false;
          continue;
        }
      }
      if (r <= 0) return false;
      done += r;
    }
    return true;
  }
  // Waits for the time given, or less when the server stops.
  inline void pause(double seconds);
  // Closes the connection at once, TLS without its closing alert.
  void close() {
    if (session) {
      tls_free(session);
      session = nullptr;
    }
    if (fd >= 0) ::close(fd);
    fd = -1;
  }

  // The session's byte functions: sends raise no signal.
  static ssize_t readcb(tls *, void *buf, size_t n, void *arg) {
    ssize_t r = ::recv(static_cast<Peer *>(arg)->fd, buf, n, MSG_DONTWAIT);
    return r < 0 && (errno == EAGAIN || errno == EINTR) ? TLS_WANT_POLLIN : r;
  }
  static ssize_t writecb(tls *, const void *buf, size_t n, void *arg) {
    ssize_t r = ::send(static_cast<Peer *>(arg)->fd, buf, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    return r < 0 && (errno == EAGAIN || errno == EINTR) ? TLS_WANT_POLLOUT : r;
  }

  Server *server;
  int fd;
  tls *session;
  std::string pending;  // received, not yet part of a request

 private:
  using clock = std::chrono::steady_clock;
  static clock::duration secs(double s) {
    return std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(s));
  }
  inline bool wait(short events, clock::time_point end);
  // Up to n bytes: the count, 0 when the client closed, -1 on failure or time out.
  long receive(char *buf, size_t n, clock::time_point end) {
    for (;;) {
      if (fd < 0) return -1;
      long r;
      if (session) {
        r = tls_read(session, buf, n);
        if (r == TLS_WANT_POLLIN || r == TLS_WANT_POLLOUT) {
          if (!wait(r == TLS_WANT_POLLIN ? POLLIN : POLLOUT, end)) return -1;
          continue;
        }
      } else {
        r = ::recv(fd, buf, n, MSG_DONTWAIT);
        if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
          if (!wait(POLLIN, end)) return -1;
          continue;
        }
      }
      return r < 0 ? -1 : r;
    }
  }
  // Makes sure pending holds at least n bytes.
  bool need(size_t n, clock::time_point end) {
    char buf[16384];
    while (pending.size() < n) {
      long r = receive(buf, sizeof buf, end);
      if (r <= 0) return false;
      pending.append(buf, r);
    }
    return true;
  }
  // The position after the next CR LF at or after from.
  bool line(size_t from, size_t *after, clock::time_point end) {
    for (;;) {
      size_t p = pending.find("\r\n", from);
      if (p != std::string::npos) {
        *after = p + 2;
        return true;
      }
      if (!need(pending.size() + 1, end)) return false;
    }
  }
};

// Script of a connection: answers its requests one by one with these bytes,
// then waits until the client closes.
using Handler = std::function<void(Peer &)>;

inline Handler answers(std::vector<std::string> list) {
  return [list](Peer &peer) {
    for (const std::string &a : list) {
      if (peer.request().empty() || !peer.send(a)) return;
    }
    peer.rest(30);
  };
}

class Server {
 public:
  // Plain TCP.
  explicit Server(Handler handler) : handler(std::move(handler)) { start(); }
  // TLS with this certificate chain and key (files).
  Server(Handler handler, const std::string &cert, const std::string &key)
      : handler(std::move(handler)) {
    tls_config *config = tls_config_new();
    tlsserver = tls_server();
    if (!config || !tlsserver || tls_config_set_keypair_file(config, cert.c_str(), key.c_str()) != 0 ||
        tls_configure(tlsserver, config) != 0)
      throw std::runtime_error("test server: TLS set-up failed");
    tls_config_free(config);
    start();
  }
  ~Server() {
    stopped = true;
    char b = 1;
    [[maybe_unused]] auto r = ::write(stoppipe[1], &b, 1);
    if (acceptor.joinable()) acceptor.join();
    for (std::thread &t : peers) t.join();
    ::close(listenfd);
    ::close(stoppipe[0]);
    ::close(stoppipe[1]);
    if (tlsserver) tls_free(tlsserver);
  }

  int port() const { return portnumber; }
  std::string url(const char *scheme = "http", const char *host = "127.0.0.1") const {
    return std::string(scheme) + "://" + host + ":" + std::to_string(portnumber) + "/";
  }
  // Every request received so far, in the order they completed.
  std::vector<std::string> requests() const {
    std::lock_guard<std::mutex> lock(mutex);
    return received;
  }
  int connections() const { return accepted.load(); }

  void record(const std::string &request) {
    std::lock_guard<std::mutex> lock(mutex);
    received.push_back(request);
  }

  std::atomic<bool> stopped{false};
  int stoppipe[2] = {-1, -1};

 private:
  void start() {
    if (pipe(stoppipe) != 0) throw std::runtime_error("test server: no pipe");
    listenfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (listenfd < 0 || bind(listenfd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        listen(listenfd, 64) != 0 || getsockname(listenfd, reinterpret_cast<sockaddr *>(&a), &len) != 0)
      throw std::runtime_error("test server: cannot listen");
    portnumber = ntohs(a.sin_port);
    acceptor = std::thread([this] { acceptloop(); });
  }

  void acceptloop() {
    for (;;) {
      pollfd p[2] = {{listenfd, POLLIN, 0}, {stoppipe[0], POLLIN, 0}};
      if (poll(p, 2, -1) < 0 && errno != EINTR) return;
      if (stopped || p[1].revents) return;
      if (!(p[0].revents & POLLIN)) continue;
      int fd = accept4(listenfd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++accepted;
      peers.emplace_back([this, fd] {
        Peer peer(this, fd, nullptr);
        if (tlsserver) {
          std::lock_guard<std::mutex> lock(mutex);
          if (tls_accept_cbs(tlsserver, &peer.session, Peer::readcb, Peer::writecb, &peer) != 0) return;
        }
        handler(peer);
      });
    }
  }

  Handler handler;
  tls *tlsserver = nullptr;
  int listenfd = -1;
  int portnumber = 0;
  std::thread acceptor;
  std::vector<std::thread> peers;  // touched by the acceptor, then the destructor
  std::atomic<int> accepted{0};
  mutable std::mutex mutex;
  std::vector<std::string> received;
};

inline bool Peer::wait(short events, clock::time_point end) {
  for (;;) {
    if (server->stopped) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock::now()).count();
    if (left <= 0) return false;
    pollfd p[2] = {{fd, events, 0}, {server->stoppipe[0], POLLIN, 0}};
    int r = poll(p, 2, static_cast<int>(left));
    if (r < 0 && errno != EINTR) return false;
    if (p[1].revents) return false;
    if (p[0].revents) return true;
  }
}

inline void Peer::pause(double seconds) {
  pollfd p{server->stoppipe[0], POLLIN, 0};
  poll(&p, 1, static_cast<int>(seconds * 1000));
}

inline std::string Peer::request(double seconds) {
  const auto end = clock::now() + secs(seconds);
  size_t head;
  for (size_t from = 0;;) {
    size_t p = pending.find("\r\n\r\n", from);
    if (p != std::string::npos) {
      head = p + 4;
      break;
    }
    from = pending.size() < 3 ? 0 : pending.size() - 3;
    if (!need(pending.size() + 1, end)) return std::string();
  }
  // Framing by the headers, names without case.
  std::string lower = pending.substr(0, head);
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  size_t stop = head;
  if (lower.find("\r\ntransfer-encoding: chunked\r\n") != std::string::npos) {
    size_t at = head;
    for (;;) {
      size_t after;
      if (!line(at, &after, end)) return std::string();
      unsigned long size = std::strtoul(pending.c_str() + at, nullptr, 16);
      if (size == 0) {
        if (!line(after, &after, end)) return std::string();  // no trailers from our clients
        stop = after;
        break;
      }
      if (!need(after + size + 2, end)) return std::string();
      at = after + size + 2;
    }
  } else if (size_t c = lower.find("\r\ncontent-length:"); c != std::string::npos) {
    unsigned long n = std::strtoul(lower.c_str() + c + 17, nullptr, 10);
    if (!need(head + n, end)) return std::string();
    stop = head + n;
  }
  std::string request = pending.substr(0, stop);
  pending.erase(0, stop);
  server->record(request);
  return request;
}

}  // namespace loopserver

#endif  // KOVRA_TESTS_SUPPORT_LOOPSERVER_H
