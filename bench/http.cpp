// HTTP transfers on loopback: 100 MiB sent as a chunked request body in
// 32 KiB writes, and 100 MiB received as an answer body, over TCP and over
// TLS, by our HTTP connection and by curl (run as a process: `-T` of a file
// with chunked coding for the upload, the download to /dev/null) against the
// same sink/source server in this program. Each round runs ours and then curl,
// connection set-up included on both sides; after the runs a table gives the
// least wall time of each and the ratio, with the load average.
//
//   build/release/bench/bench_http [--rounds=N]
//
// Without curl on the PATH its side is skipped.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <tls.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cpub/basichttpclient.h"
#include "../tests/support/loopserver.h"

// Four runs, upload and download with and without TLS, take one path: main registers them, and in
// each round BM_Transfer times ours and then, if it is found, curl. Both connect to a Server whose
// threads live in this process. Every accepted connection gets an Endpoint, which hides whether
// bytes pass through TLS, and a serve loop that parses just enough HTTP to find where a request
// ends. The least times gather in the global results, which main prints once the runs are over.
// Server start-up and the upload file are prepared outside the timed spans.
extern char **environ;

namespace {

namespace HTTP = KVR::IO::HTTP;

// 104857600 bytes, which is exactly 3200 writes of kWrite. The upload loop in ours relies on this:
// it adds kWrite per turn, so with an uneven total it would end past kTotal and report a mismatch.
constexpr uint64_t kTotal = uint64_t(100) << 20;
constexpr size_t kWrite = 32768;

// ---- the sink and source ----

class Endpoint {
 public:
  // Takes ownership of both; a null session means plain TCP. A copy would release them twice, so
  // serve takes the object by reference.
  Endpoint(int fd, tls *session) : fd(fd), session(session) {}
  ~Endpoint() {
    if (session) {
      // For an accepted socket tls_close ends only the TLS layer, so the descriptor is closed
      // separately, and last, since the closing alert still travels over it.
      tls_close(session);
      tls_free(session);
    }
    close(fd);
  }
  long readsome(char *buf, size_t n) {
    if (!session) return recv(fd, buf, n, 0);
    for (;;) {
      // The two WANT codes are negative and mean "call again". Returned as they are, they would
      // look to serve like the end of the connection.
      long r = tls_read(session, buf, n);
      if (r != TLS_WANT_POLLIN && r != TLS_WANT_POLLOUT) return r;
    }
  }
  bool writeall(const char *p, size_t n) {
    while (n > 0) {
      long r = session ? tls_write(session, p, n) : send(fd, p, n, MSG_NOSIGNAL);
      if (r == TLS_WANT_POLLIN || r == TLS_WANT_POLLOUT) continue;
      if (r <= 0) return false;
      p += r;
      n -= r;
    }
    return true;
  }

 private:
  int fd;
  tls *session;
};

// Serves requests on one connection until the client closes: a POST or PUT
// body (chunked or of fixed length) is read and dropped, a GET is answered
// with kTotal bytes.
void serve(Endpoint &e) {
  static const std::string block(1 << 18, 'x');
  std::vector<char> buf(1 << 18);
  std::string pending;
  for (;;) {
    size_t head;
    // pending keeps whatever was received and not yet used, so it may already hold part of the
    // body or the next request; only the head is erased below.
    while ((head = pending.find("\r\n\r\n")) == std::string::npos) {
      long r = e.readsome(buf.data(), buf.size());
      if (r <= 0) return;
      pending.append(buf.data(), r);
    }
    std::string lower = pending.substr(0, head + 4);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pending.erase(0, head + 4);
    if (lower.compare(0, 4, "get ") == 0) {
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kTotal) + "\r\n\r\n";
      if (!e.writeall(answer.data(), answer.size())) return;
      // Sends 400 blocks of 256 KiB. The min matters only if kTotal stops being a multiple of the
      // block; it keeps the body within Content-Length.
      for (uint64_t sent = 0; sent < kTotal; sent += block.size())
        if (!e.writeall(block.data(), std::min<uint64_t>(block.size(), kTotal - sent))) return;
      continue;
    }
    // The body: chunks parsed as they pass, or a plain length.
    const bool chunked = lower.find("transfer-encoding: chunked") != std::string::npos;
    uint64_t length = 0;
    if (size_t c = lower.find("content-length:"); c != std::string::npos) length = std::strtoull(lower.c_str() + c + 15, nullptr, 10);
    uint64_t skip = chunked ? 0 : length;  // data bytes still to drop
    bool done = !chunked && length == 0;
    // For the body "5\r\nhello\r\n0\r\n\r\n" the first line sets skip to 5, Data drops "hello",
    // Size passes over the leftover line end, "0" leads to Last, and the empty line sets done.
    enum { Size, Data, Last } state = Size;
    uint64_t size = 0;
    size_t at = 0;
    for (;;) {
      while (at < pending.size() && !done) {
        // A body of fixed length is dropped here too, whatever the state; skip carries over from
        // one read to the next.
        if (!chunked || state == Data) {
          uint64_t k = std::min<uint64_t>(skip, pending.size() - at);
          at += k;
          skip -= k;
          if (skip == 0) {
            if (!chunked) done = true;
            state = Size;
          }
          continue;
        }
        const size_t nl = pending.find('\n', at);
        // An incomplete line stays: at has not moved past it, so the erase below keeps its
        // beginning and the next read completes it.
        if (nl == std::string::npos) break;
        if (state == Last) {
          done = nl == at + 1;  // the empty line ends the body
          at = nl + 1;
          continue;
        }
        if (nl <= at + 1) {  // the line ending a chunk's data
          at = nl + 1;
          continue;
        }
        // Parsing stops at the first character that is not a hex digit, so the line end or a chunk
        // extension does no harm: "8000" gives 32768.
        size = std::strtoull(pending.c_str() + at, nullptr, 16);
        at = nl + 1;
        state = size ? Data : Last;
        skip = size;
      }
      pending.erase(0, at);
      at = 0;
      if (done) break;
      long r = e.readsome(buf.data(), buf.size());
      if (r <= 0) return;
      pending.append(buf.data(), r);
    }
    static const char ok[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n";
    // Goes out only after the whole body has been read, so a client that waits for this answer
    // also times the delivery of its last byte.
    if (!e.writeall(ok, sizeof ok - 1)) return;
  }
}

class Server {
 public:
  explicit Server(bool secure) {
    if (secure) {
      const loopserver::Certs &certs = loopserver::certs();
      tls_config *config = tls_config_new();
      tlsserver = tls_server();
      tls_config_set_keypair_file(config, certs.server.c_str(), certs.serverkey.c_str());
      if (tls_configure(tlsserver, config) != 0) std::fprintf(stderr, "TLS server: %s\n", tls_error(tlsserver));
      tls_config_free(config);
    }
    // The port stays 0 in the address, so the kernel picks a free one and getsockname reads it
    // back. Listening starts before the accept thread does, so an early client simply queues.
    listenfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listenfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    listen(listenfd, 16);
    getsockname(listenfd, reinterpret_cast<sockaddr *>(&a), &len);
    port = ntohs(a.sin_port);
    // The detached thread keeps using this object, which therefore has to last as long as the
    // process; the static ones in server() do.
    std::thread([this] {
      for (;;) {
        int fd = accept4(listenfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        tls *session = nullptr;
        if (tlsserver && tls_accept_socket(tlsserver, &session, fd) != 0) {
          close(fd);
          continue;
        }
        std::thread([fd, session] {
          Endpoint e(fd, session);
          serve(e);
        }).detach();
      }
    }).detach();
  }
  std::string url(const char *path) const {
    return std::string(tlsserver ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port) + path;
  }
  bool secure() const { return tlsserver != nullptr; }

 private:
  tls *tlsserver = nullptr;
  int listenfd = -1;
  int port = 0;
};

Server &server(bool secure) {
  // The first call builds both servers, whichever is asked for. Callers fetch theirs before
  // reading the clock.
  static Server plain(false), tlsone(true);
  return secure ? tlsone : plain;
}

// ---- the two sides ----

double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double ours(bool upload, bool secure) {
  static sysenv *env = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  static const std::string data(kWrite, 'u');
  static std::vector<char> buf(kWrite);
  const Server &s = server(secure);
  const std::string cert = secure ? loopserver::certs().ca : "";
  const double start = now();
  // Built after the clock starts, so connection set-up counts. The closing now() is read before
  // http is destroyed, so tear-down does not.
  HTTP::Connection http(env, s.url("/"), KVR::IO::TLS_CERT_FILE, cert);
  uint64_t moved = 0;
  if (upload) {
    http.beginrequest("/sink", HTTP::Method::POST);
    KVR::IO::AbstractWriter *w = http.beginbody();
    for (; moved < kTotal; moved += kWrite) w->writeall(data.data(), kWrite);
    if (http.readresponse() != 200) std::fprintf(stderr, "upload refused\n");
    http.finishresponse();
  } else {
    http.beginrequest("/source", HTTP::Method::GET);
    if (http.readresponse() != 200) std::fprintf(stderr, "download refused\n");
    KVR::IO::AbstractReader *r = http.responsebody();
    for (uint64_t k; (k = r->read(buf.data(), buf.size())) > 0;) moved += k;
  }
  if (moved != kTotal) std::fprintf(stderr, "moved %llu bytes\n", static_cast<unsigned long long>(moved));
  return now() - start;
}

bool havecurl() {
  static const bool found = std::system("curl --version >/dev/null 2>&1") == 0;
  return found;
}

const std::string &uploadfile() {
  static const std::string path = [] {
    const char *dir = std::getenv("KOVRA_BENCH_DIR");
    std::string p = std::string(dir ? dir : "/tmp") + "/kovra_bench_http_upload";
    if (FILE *f = std::fopen(p.c_str(), "wb")) {
      const std::string block(1 << 20, 'u');
      for (uint64_t k = 0; k < kTotal; k += block.size()) std::fwrite(block.data(), 1, block.size(), f);
      std::fclose(f);
    }
    return p;
  }();
  return path;
}

double curl(bool upload, bool secure) {
  const Server &s = server(secure);
  std::vector<std::string> args = {"curl", "-s", "--http1.1", "-o", "/dev/null"};
  if (secure) args.insert(args.end(), {"--cacert", loopserver::certs().ca});
  // serve never sends an interim 100 answer, so the empty "Expect:" header stops curl from asking
  // for one and waiting. Any method other than GET is treated as an upload, so the PUT of -T
  // works.
  if (upload)
    args.insert(args.end(), {"-T", uploadfile(), "-H", "Transfer-Encoding: chunked", "-H", "Expect:", s.url("/sink")});
  else
    args.push_back(s.url("/source"));
  // The pointers lead into the strings of args, which must not change or go away before the spawn.
  std::vector<char *> argv;
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The span runs from before the spawn until the process is reaped, so curl's own start-up is
  // part of its time.
  const double start = now();
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return 0;
  int status = 0;
  waitpid(pid, &status, 0);
  const double t = now() - start;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
  return t;
}

struct Result {
  // 1e30 stands for "not measured"; main tests against 1e29.
  double ours = 1e30, curl = 1e30;
};
Result results[2][2];  // [upload][secure]
int rounds = 5;

void BM_Transfer(benchmark::State &state) {
  const bool upload = state.range(0) != 0, secure = state.range(1) != 0;
  if (upload) uploadfile();
  Result &r = results[upload][secure];
  for (auto _ : state) {
    const double t = ours(upload, secure);
    // Only our time goes into the benchmark's own report; curl's shows up in the final table
    // alone.
    state.SetIterationTime(t);
    r.ours = std::min(r.ours, t);
    if (havecurl()) r.curl = std::min(r.curl, curl(upload, secure));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}

}  // namespace

int main(int argc, char **argv) {
  // A peer that closes early then makes a write fail with an error instead of killing the process;
  // tls_write has no counterpart to MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--rounds=", 9) == 0) rounds = std::max(1, std::atoi(argv[i] + 9));
  for (int upload : {1, 0})
    for (int secure : {0, 1})
      benchmark::RegisterBenchmark(upload ? "BM_Upload" : "BM_Download", BM_Transfer)
          ->Args({upload, secure})
          ->ArgNames({"up", "tls"})
          ->Iterations(rounds)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("\n100 MiB, least wall time of %d rounds (load average %.2f %.2f %.2f)\n", rounds, load[0],
              load[1], load[2]);
  std::printf("%-10s %-5s %10s %10s %8s\n", "direction", "link", "ours ms", "curl ms", "ratio");
  for (int upload : {1, 0})
    for (int secure : {0, 1}) {
      const Result &r = results[upload][secure];
      // A run left out by a benchmark filter still holds 1e30 and gets no row.
      if (r.ours > 1e29) continue;
      if (r.curl > 1e29)
        std::printf("%-10s %-5s %10.1f %10s %8s\n", upload ? "upload" : "download", secure ? "TLS" : "TCP",
                    1e3 * r.ours, "-", "-");
      else
        std::printf("%-10s %-5s %10.1f %10.1f %8.2f\n", upload ? "upload" : "download", secure ? "TLS" : "TCP",
                    1e3 * r.ours, 1e3 * r.curl, r.ours / r.curl);
    }
  benchmark::Shutdown();
  return 0;
}
