// Remote solves on loopback: KVR_optimizermt against a canned-answer server
// in this program, on LPs of 10^5 and 10^7 nonzeros, with the task sent plain
// and zstd-compressed. The reference does the same work by other means:
// KVR_writetask to a file, curl (run as a process) moving that file to the
// same server and the answer to a file, and KVR_readsolutionfile of it.
// Ours and the reference run interleaved, round after round; the table after
// the runs gives the least wall time of each and the ratio.
//
//   build/release/bench/bench_remote [--rounds=N] [--no-large]
//
// Without curl on the PATH the reference is skipped.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <kovra.h>

#include "taskfiles.h"

extern char **environ;

namespace {

using taskfiles::benchdir;

// A file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Steady clock, so a change of the system time cannot distort a measurement; only differences
// between two calls mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The generated LP with 10 nonzeros per column.
kvrtask_t buildtask(int64_t nonzeros) {
  kvrtask_t t = taskfiles::newtask();
  taskfiles::buildgenerated(t, static_cast<int32_t>(nonzeros / 10));
  return t;
}

// The server's canned answer: the task's solver-result archive after an
// interior solution was put into it, so that the answer carries vectors of
// the task's size.
std::string cannedresult(kvrtask_t t, bool zstd) {
  int32_t n = 0, m = 0;
  KVR_getnumvar(t, &n);
  KVR_getnumcon(t, &m);
  std::vector<int32_t> skc(m, KVR_SK_BAS), skx(n, KVR_SK_LOW);
  std::vector<double> xc(m, 0.25), xx(n, 0.5), y(m, -0.125), slc(m, 0.0), suc(m, 0.0), slx(n, 1e-9),
      sux(n, 0.0);
  kvrtask_t solved = nullptr;
  // The solution goes into a clone, so the task that is later timed does not carry it.
  KVR_clonetask(t, &solved);
  KVR_putsolution(solved, KVR_SOL_ITR, skc.data(), skx.data(), nullptr, xc.data(), xx.data(), y.data(),
                  slc.data(), suc.data(), slx.data(), sux.data(), nullptr);
  const std::string path = benchdir() + "/kovra_bench_remote_result";
  KVR_writetasksolverresult_file(solved, path.c_str(), zstd ? KVR_COMPRESS_ZSTD : KVR_COMPRESS_NONE);
  KVR_deletetask(&solved);
  std::string body = slurp(path);
  std::remove(path.c_str());
  return body;
}

// ---- the server ----

std::string answerfor(const std::string &body, bool zstd) {
  // Content-Length tells the client where the body ends, which it needs because serve() keeps the
  // connection open for further requests.
  return std::string("HTTP/1.1 200 OK\r\nX-Kovra-Res-Code: KVR_RES_OK\r\nX-Kovra-Trm-Code: KVR_RES_OK\r\n") +
         "Content-Type: application/x-kovra-task" + (zstd ? "+zstd" : "") +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
}

// Index 0 is plain and 1 is zstd, so a bool selects the entry. Both arrays hold null until use()
// fills them, and the strings they point to are owned elsewhere.
const std::string *answer[2];   // head, by compression
const std::string *resultbody[2];

// send() may accept only part of the buffer, so the loop advances by what was taken. MSG_NOSIGNAL
// turns a closed peer into a false return instead of a signal.
bool writeall(int fd, const char *p, size_t n) {
  while (n > 0) {
    const long r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// One connection: every request body (chunked or of fixed length) is read
// and dropped, then answered with the canned result of its compression.
void serve(int fd) {
  std::vector<char> buf(1 << 18);
  // Bytes received but not yet consumed. It outlives a single request, since one recv can bring
  // the end of a header together with the start of its body.
  std::string pending;
  for (;;) {
    size_t head;
    while ((head = pending.find("\r\n\r\n")) == std::string::npos) {
      const long r = recv(fd, buf.data(), buf.size(), 0);
      if (r <= 0) return;
      pending.append(buf.data(), static_cast<size_t>(r));
    }
    // Header names are case-insensitive, so the searches below run on a lowered copy; their
    // patterns must stay in lower case.
    std::string lower = pending.substr(0, head + 4);
    for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    pending.erase(0, head + 4);
    const bool zstd = lower.find("content-type: application/x-kovra-task+zstd") != std::string::npos;
    const bool chunked = lower.find("transfer-encoding: chunked") != std::string::npos;
    uint64_t skip = 0;
    if (size_t c = lower.find("content-length:"); c != std::string::npos)
      skip = std::strtoull(lower.c_str() + c + 15, nullptr, 10);
    // A request with neither chunking nor a length has no body and is answered at once.
    bool done = !chunked && skip == 0;
    // States of the chunked decoder: Size awaits a chunk-size line, Data has skip payload bytes
    // left to drop, Last reads the lines after the zero chunk up to an empty one. For
    // "5\r\nhello\r\n0\r\n\r\n", the size line gives skip = 5, five bytes are dropped, the empty
    // line after them is passed over in Size, "0" moves to Last, and the final empty line sets
    // done.
    enum { Size, Data, Last } st = Size;
    size_t at = 0;
    for (;;) {
      while (at < pending.size() && !done) {
        if (!chunked || st == Data) {
          const uint64_t k = std::min<uint64_t>(skip, pending.size() - at);
          at += k;
          skip -= k;
          if (skip == 0) {
            if (!chunked) done = true;
            st = Size;
          }
          continue;
        }
        const size_t nl = pending.find('\n', at);
        // The line is still incomplete: its start stays in pending until the next recv brings the
        // rest.
        if (nl == std::string::npos) break;
        if (st == Last) {
          done = nl == at + 1;
          at = nl + 1;
          continue;
        }
        // The line break that closes a chunk's data shows up here as an empty line and must not be
        // parsed as a size, because it would read as 0 and end the body early.
        if (nl <= at + 1) {
          at = nl + 1;
          continue;
        }
        // Chunk sizes are hexadecimal, so "1f4" means 500 bytes; parsing stops at the first
        // character that is not a hex digit.
        skip = std::strtoull(pending.c_str() + at, nullptr, 16);
        at = nl + 1;
        st = skip ? Data : Last;
      }
      // Dropping the consumed bytes before each recv keeps pending small even for a body of many
      // megabytes; at restarts at 0 to match.
      pending.erase(0, at);
      at = 0;
      if (done) break;
      const long r = recv(fd, buf.data(), buf.size(), 0);
      if (r <= 0) return;
      pending.append(buf.data(), static_cast<size_t>(r));
    }
    if (!writeall(fd, answer[zstd]->data(), answer[zstd]->size()) ||
        !writeall(fd, resultbody[zstd]->data(), resultbody[zstd]->size()))
      return;
  }
}

// The static initializer starts the server on the first call, and later calls just return the same
// port.
int serverport() {
  static const int port = [] {
    const int listenfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, which lets the kernel pick a free one; getsockname then reports which it
    // chose.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(listenfd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    // Listening starts before the accept thread exists, so a client that connects right away is
    // queued rather than refused.
    listen(listenfd, 16);
    getsockname(listenfd, reinterpret_cast<sockaddr *>(&a), &len);
    std::thread([listenfd] {
      for (;;) {
        const int fd = accept4(listenfd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        std::thread([fd] {
          serve(fd);
          close(fd);
        }).detach();
      }
    }).detach();
    return static_cast<int>(ntohs(a.sin_port));
  }();
  return port;
}

std::string url() { return "http://127.0.0.1:" + std::to_string(serverport()) + "/"; }

// ---- the two sides ----

struct Problem {
  kvrtask_t task = nullptr;
  std::string plain, zstd;  // canned results
};

Problem &problem(int64_t nonzeros) {
  static std::map<int64_t, Problem> made;
  // Map nodes do not move when others are inserted, so the reference, and the pointers use() takes
  // into it, stay valid as further sizes are added.
  Problem &p = made[nonzeros];
  if (!p.task) {
    p.task = buildtask(nonzeros);
    p.plain = cannedresult(p.task, false);
    p.zstd = cannedresult(p.task, true);
  }
  return p;
}

void use(Problem &p, bool zstd) {
  // Static because the server threads read these strings after use() has returned.
  static std::string heads[2];
  heads[0] = answerfor(p.plain, false);
  heads[1] = answerfor(p.zstd, true);
  answer[0] = &heads[0];
  answer[1] = &heads[1];
  resultbody[0] = &p.plain;
  resultbody[1] = &p.zstd;
  KVR_putintparam(p.task, KVR_IPAR_REMOTE_USE_COMPRESSION, zstd ? KVR_COMPRESS_ZSTD : KVR_COMPRESS_NONE);
  KVR_putintparam(p.task, KVR_IPAR_WRITE_COMPRESSION, zstd ? KVR_COMPRESS_ZSTD : KVR_COMPRESS_NONE);
}

double ours(Problem &p) {
  // Taken before the clock starts, so the launch of the server on the first call is not timed.
  const std::string address = url();
  const double start = now();
  KVRrescode_enum trm = KVR_RES_OK;
  if (KVR_optimizermt(p.task, address.c_str(), nullptr, &trm) != KVR_RES_OK)
    std::fprintf(stderr, "remote solve failed\n");
  return now() - start;
}

bool havecurl() {
  static const bool found = std::system("curl --version >/dev/null 2>&1") == 0;
  return found;
}

double reference(Problem &p, bool zstd) {
  const std::string upload = benchdir() + "/kovra_bench_remote_upload.task";
  const std::string result = benchdir() + "/kovra_bench_remote_answer.task" + (zstd ? ".zst" : "");
  // The empty "Expect:" stops curl from asking for a 100 Continue, which the server never sends.
  // The Content-Type matters as well, since serve() picks the plain or the zstd answer by it.
  std::vector<std::string> args = {"curl", "-s", "--http1.1", "-o", result, "-T", upload,
                                   "-H", "Transfer-Encoding: chunked", "-H", "Expect:",
                                   "-H", std::string("Content-Type: application/x-kovra-task") + (zstd ? "+zstd" : ""),
                                   url() + "api/submit+solve"};
  std::vector<char *> argv;
  // These pointers refer into args, which must not change until the process has been spawned.
  for (std::string &a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const double start = now();
  if (KVR_writetask(p.task, upload.c_str()) != KVR_RES_OK) std::fprintf(stderr, "write failed\n");
  pid_t pid;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0) return 0;
  int status = 0;
  // The answer file is complete only once curl has exited, so the wait must come before the read.
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::fprintf(stderr, "curl failed\n");
  if (KVR_readsolutionfile(p.task, result.c_str()) != KVR_RES_OK) std::fprintf(stderr, "read failed\n");
  // The clock stops before the files are removed, so the clean-up is not counted.
  const double t = now() - start;
  std::remove(upload.c_str());
  std::remove(result.c_str());
  return t;
}

struct Best {
  // 1e30 stands for "not measured": any real time replaces it through min, and main prints a dash
  // for a reference still above 1e29.
  double ours = 1e30, ref = 1e30;
};
// The table follows the text order of the keys: "100000 zstd" precedes "10000000 plain" because a
// space sorts before a digit.
std::map<std::string, Best> best;
int rounds = 5;

void BM_Remote(benchmark::State &state) {
  const int64_t nonzeros = state.range(0);
  const bool zstd = state.range(1) != 0;
  Problem &p = problem(nonzeros);
  use(p, zstd);
  Best &b = best[std::to_string(nonzeros) + (zstd ? " zstd" : " plain")];
  for (auto _ : state) {
    const double t = ours(p);
    // Only our time is reported to the benchmark library; the reference runs inside the same
    // iteration but appears just in the final table.
    state.SetIterationTime(t);
    b.ours = std::min(b.ours, t);
    if (havecurl()) b.ref = std::min(b.ref, reference(p, zstd));
  }
}

}  // namespace

int main(int argc, char **argv) {
  signal(SIGPIPE, SIG_IGN);
  bool large = true;
  // Options of this program are taken out here, and the rest, including argv[0], goes on to
  // benchmark::Initialize. "--rounds=0" or a value that is not a number gives 1 round.
  std::vector<char *> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--rounds=", 9) == 0)
      rounds = std::max(1, std::atoi(argv[i] + 9));
    else if (std::strcmp(argv[i], "--no-large") == 0)
      large = false;
    else
      rest.push_back(argv[i]);
  }
  int restc = static_cast<int>(rest.size());
  // Registration comes after the option loop because it uses rounds as the iteration count and
  // large to drop the bigger size.
  for (int64_t nz : {int64_t(100000), int64_t(10000000)}) {
    if (nz > 100000 && !large) continue;
    for (int zstd : {0, 1})
      benchmark::RegisterBenchmark("BM_Remote", BM_Remote)
          ->Args({nz, zstd})
          ->ArgNames({"nnz", "zstd"})
          ->Iterations(rounds)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&restc, rest.data());
  benchmark::RunSpecifiedBenchmarks();
  // Shown with the results so a reader can tell whether the machine was busy; the values stay 0 if
  // the call fails.
  double load[3] = {};
  getloadavg(load, 3);
  std::printf("\nleast wall time of %d rounds (load average %.2f %.2f %.2f)\n", rounds, load[0], load[1],
              load[2]);
  std::printf("%-16s %10s %14s %8s\n", "task", "ours ms", "reference ms", "ratio");
  for (const auto &[name, b] : best) {
    if (b.ref > 1e29)
      std::printf("%-16s %10.1f %14s %8s\n", name.c_str(), 1e3 * b.ours, "-", "-");
    else
      std::printf("%-16s %10.1f %14.1f %8.2f\n", name.c_str(), 1e3 * b.ours, 1e3 * b.ref, b.ours / b.ref);
  }
  benchmark::Shutdown();
  return 0;
}
