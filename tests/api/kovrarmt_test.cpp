// Remote optimization against a scripted loopback server: the synchronous
// solve (single request and streamed), the job calls, the host-function
// variants, status and error answers, TLS trust, access tokens, and the
// environment's connection pool.
#include "api/kovrarmt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "api/kovra.h"
#include "conictask.h"
#include "cpub/connpool.h"
#include "cpub/sockio.h"
#include "loopserver.h"
#include "solsnapshot.h"

namespace kovrarmt_test {

// ---- answers ----

std::string answer(int status, const std::vector<std::string> &headers = {},
                   const std::string &body = "", bool framed = true) {
  std::string a = "HTTP/1.1 " + std::to_string(status) + " X\r\n";
  for (const std::string &h : headers) a += h + "\r\n";
  // HTTP gives a 204 no body, so no length is sent with it. Other answers need the length: the
  // connection can stay open for a next request, and the client must know where the body ends.
  if (framed && status != 204) a += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return a + "\r\n" + body;
}

// The path is what stands between the first two spaces of the request line, query included: GET
// /api/log?offset=0 HTTP/1.1 gives /api/log?offset=0. Handlers that compare with == therefore
// match only requests without a query.
std::string pathof(const std::string &request) {
  const size_t a = request.find(' ') + 1;
  return request.substr(a, request.find(' ', a) - a);
}

std::string methodof(const std::string &request) { return request.substr(0, request.find(' ')); }

bool hasheader(const std::string &request, const std::string &line) {
  return request.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Serves every request of every connection by fn.
loopserver::Handler route(std::function<std::string(const std::string &)> fn) {
  // fn is copied into the handler, but what it captured by reference is not, so the tests declare
  // scripts and answers before the server that uses them. An empty request or a failed send ends
  // the connection's loop.
  return [fn](loopserver::Peer &peer) {
    for (;;) {
      const std::string r = peer.request();
      if (r.empty() || !peer.send(fn(r))) return;
    }
  };
}

// The body of a chunked request, unframed.
std::string unchunk(const std::string &request) {
  // Each chunk is a hex size line, the data and a CRLF. For a chunk of 5 bytes the data starts two
  // past the end of the size line, and the next size follows 5 + 2 bytes later. strtoul stops at
  // the CR by itself and gives 0 for the closing chunk, which ends the loop; the request has to be
  // complete and chunked.
  size_t at = request.find("\r\n\r\n") + 4;
  std::string out;
  for (;;) {
    const size_t eol = request.find("\r\n", at);
    const unsigned long n = std::strtoul(request.c_str() + at, nullptr, 16);
    if (n == 0) return out;
    out += request.substr(eol + 2, n);
    at = eol + 2 + n + 2;
  }
}

std::string slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// ---- fixture ----

// A second-order cone and a 2x2 semidefinite variable:
// minimise x0 + <I, X> with x1 + x2 = 2, <I, X> = 1, x0 >= ||(x1, x2)||.
void conic(kvrtask_t t) {
  // The optimum can be worked out by hand: x1 = x2 = 1 has the smallest norm with sum 2, so x0 is
  // the square root of 2, and the trace term is fixed at 1, about 2.414 in all. A failed ASSERT
  // leaves this function only, not the test that called it.
  ASSERT_EQ(KVR_appendvars(t, 3), KVR_RES_OK);
  ASSERT_EQ(KVR_appendcons(t, 2), KVR_RES_OK);
  for (int32_t j = 0; j < 3; ++j) KVR_putvarbound(t, j, KVR_BK_FR, -1e30, 1e30);
  KVR_putcj(t, 0, 1.0);
  KVR_putaij(t, 0, 1, 1.0);
  KVR_putaij(t, 0, 2, 1.0);
  KVR_putconbound(t, 0, KVR_BK_FX, 2, 2);
  KVR_putconbound(t, 1, KVR_BK_FX, 1, 1);
  const int32_t mem[] = {0, 1, 2};
  ASSERT_EQ(KVR_appendcone(t, KVR_CT_QUAD, 0.0, 3, mem), KVR_RES_OK);
  const int32_t dim = 2;
  ASSERT_EQ(KVR_appendbarvars(t, 1, &dim), KVR_RES_OK);
  const int32_t si[] = {0, 1}, sj[] = {0, 1};
  const double v[] = {1.0, 1.0};
  int64_t eye = -1;
  ASSERT_EQ(KVR_appendsparsesymmat(t, 2, 2, si, sj, v, &eye), KVR_RES_OK);
  const double one = 1.0;
  ASSERT_EQ(KVR_putbarcj(t, 0, 1, &eye, &one), KVR_RES_OK);
  ASSERT_EQ(KVR_putbaraij(t, 1, 0, 1, &eye, &one), KVR_RES_OK);
}

using conictask::Reports;

std::string alltext(const Reports &r) {
  std::string s;
  for (const std::string &t : r.texts) s += t + "\n";
  return s;
}

// 32 hex digits with letters of both cases, the form a job token must have; the buffers of 33
// characters in the tests leave room for the closing NUL.
constexpr const char *kToken = "0123456789abcdefABCDEF0123456789";

// The local solve's answers: a solver-result archive, a zstd binary
// solution, and the snapshot of its solutions.
std::string *archive, *bsolution, *expected;

std::string result(const std::string &trm = "KVR_RES_OK", bool binary = true) {
  // The type header and the body are chosen by the same flag and have to agree: bsolution was
  // written with zstd, archive without compression. Both are filled by SetUpTestSuite, so no
  // answer can be built before it has run. The time of 1.25 is read back in the first test as the
  // remote time.
  return answer(200,
                {"X-Kovra-Res-Code: KVR_RES_OK", "X-Kovra-Trm-Code: " + trm,
                 "X-Kovra-Process-Time: 1.25",
                 binary ? "Content-Type: application/x-kovra-b+zstd"
                        : "Content-Type: application/x-kovra-task",
                 std::string("X-Kovra-Token: ") + kToken},
                binary ? *bsolution : *archive);
}

// Each test starts with a new environment, hence a new connection pool, and with an unsolved task,
// so idle connections and solutions seen in a test come from that test alone.
class Remote : public testing::Test {
 protected:
  // The model is solved here once, and its results are kept as bytes for the scripted servers to
  // send. Tests compare a remote result with the snapshot in expected as equal strings, so a value
  // that changed on the way through the solution file would be noticed.
  static void SetUpTestSuite() {
    kvrenv_t env = nullptr;
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    kvrtask_t solved = nullptr;
    ASSERT_EQ(KVR_maketask(env, 0, 0, &solved), KVR_RES_OK);
    conic(solved);
    ASSERT_EQ(KVR_optimize(solved), KVR_RES_OK);
    char dir[] = "/tmp/kovrarmt-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string a = std::string(dir) + "/r.task", b = std::string(dir) + "/r.bsol";
    ASSERT_EQ(KVR_writetasksolverresult_file(solved, a.c_str(), KVR_COMPRESS_NONE), KVR_RES_OK);
    ASSERT_EQ(KVR_writebsolution(solved, b.c_str(), KVR_COMPRESS_ZSTD), KVR_RES_OK);
    archive = new std::string(slurp(a));
    bsolution = new std::string(slurp(b));
    expected = new std::string(solsnapshot::solutions(solved, true, true));
    std::remove(a.c_str());
    std::remove(b.c_str());
    rmdir(dir);
    KVR_deletetask(&solved);
    KVR_deleteenv(&env);
  }

  void SetUp() override {
    ASSERT_EQ(KVR_makeenv(&env, nullptr), KVR_RES_OK);
    ASSERT_EQ(KVR_maketask(env, 0, 0, &task), KVR_RES_OK);
    conic(task);
    KVR_putresponsefunc(task, Reports::fn, &reports);
    // The waits take neither task nor environment and would carry over from one test to the next.
    // StoppedJobThatNeverEndsGivesUp shortens them, so they are set again here.
    kovrarmt_setwaits(60, 0.2);
  }
  void TearDown() override {
    KVR_deletetask(&task);
    KVR_deleteenv(&env);
  }

  int64_t idle() { return connpool_idlecount(reinterpret_cast<kvrenvt *>(env)->pool); }

  void linklog() {
    auto sink = [](void *h, const char *s) { *static_cast<std::string *>(h) += s; };
    ASSERT_EQ(KVR_linkfunctotaskstream(task, KVR_STREAM_LOG, &log, +sink), KVR_RES_OK);
  }

  std::string lasterror(KVRrescode_enum *code) {
    std::vector<char> text(4096);
    int32_t len = 0;
    KVR_getlasterror(task, code, static_cast<int32_t>(text.size()), &len, text.data());
    return text.data();
  }

  kvrenv_t env = nullptr;
  kvrtask_t task = nullptr;
  Reports reports;
  std::string log;
};

// ---- synchronous solve ----

TEST_F(Remote, SingleRequestSolveWithEveryCompression) {
  struct Case {
    int32_t compress;
    const char *type;
    bool binary;
  };
  // The form of the answer varies along with the upload's compression, so both result formats are
  // read. KVR_COMPRESS_FREE uploads under the plain task type, just as no compression does.
  const Case cases[] = {{KVR_COMPRESS_NONE, "application/x-kovra-task", true},
                        {KVR_COMPRESS_FREE, "application/x-kovra-task", false},
                        {KVR_COMPRESS_GZIP, "application/x-kovra-task+gzip", true},
                        {KVR_COMPRESS_ZSTD, "application/x-kovra-task+zstd", false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.compress);
    // A new task for each row has no solution of its own, so a match with expected can only come
    // from this answer. With no callback set, the solve takes the one-request path.
    kvrtask_t fresh = nullptr;
    ASSERT_EQ(KVR_maketask(env, 0, 0, &fresh), KVR_RES_OK);
    conic(fresh);
    ASSERT_EQ(KVR_putintparam(fresh, KVR_IPAR_REMOTE_USE_COMPRESSION, k.compress), KVR_RES_OK);
    loopserver::Server server(route([&](const std::string &) { return result("KVR_RES_OK", k.binary); }));
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    EXPECT_EQ(KVR_optimizermt(fresh, server.url().c_str(), nullptr, &trm), KVR_RES_OK);
    EXPECT_EQ(trm, KVR_RES_OK);
    EXPECT_TRUE(solsnapshot::solutions(fresh, true, true) == *expected);
    double t = 0;
    KVR_getdouinf(fresh, KVR_DINF_REMOTE_TIME, &t);
    EXPECT_EQ(t, 1.25);
    int32_t resp = -1;
    KVR_getintinf(fresh, KVR_IINF_OPTIMIZE_RESPONSE, &resp);
    EXPECT_EQ(resp, 0);
    // One request on one connection, none left idle.
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.connections(), 1);
    EXPECT_EQ(idle(), 0);
    const std::string req = server.requests()[0];
    EXPECT_EQ(req.rfind("POST /api/submit+solve HTTP/1.1\r\n", 0), 0u);
    EXPECT_TRUE(hasheader(req, std::string("Content-Type: ") + k.type));
    EXPECT_EQ(req.find("X-Kovra-Access-Token"), std::string::npos);
    // The upload reads back as the task.
    std::string body = unchunk(req);
    char name[] = "/tmp/kovrarmt-up-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    std::string file = name;
    file += k.compress == KVR_COMPRESS_GZIP ? ".gz" : k.compress == KVR_COMPRESS_ZSTD ? ".zst" : "";
    // The unnamed stream is destroyed at the end of the statement, which writes out and closes the
    // file before KVR_readtask opens it.
    std::ofstream(file, std::ios::binary) << body;
    kvrtask_t back = nullptr;
    ASSERT_EQ(KVR_maketask(env, 0, 0, &back), KVR_RES_OK);
    EXPECT_EQ(KVR_readtask(back, file.c_str()), KVR_RES_OK);
    int32_t nv = 0, nc = 0, nb = 0;
    KVR_getnumvar(back, &nv);
    KVR_getnumcon(back, &nc);
    KVR_getnumbarvar(back, &nb);
    EXPECT_EQ(nv, 3);
    EXPECT_EQ(nc, 2);
    EXPECT_EQ(nb, 1);
    int64_t nz = 0;
    KVR_getnumanz64(back, &nz);
    EXPECT_EQ(nz, 2);
    double c0 = 0;
    KVR_getcj(back, 0, &c0);
    EXPECT_EQ(c0, 1.0);
    std::remove(file.c_str());
    std::remove(name);
    KVR_deletetask(&back);
    KVR_deletetask(&fresh);
  }
}

TEST_F(Remote, OptimizeGoesOnlyToTheHostsServer) {
  loopserver::Server server(route([](const std::string &) { return result("KVR_RES_TRM_MAX_TIME"); }));
  // From a parameter file: ignored, solved here.
  char name[] = "/tmp/kovrarmt-par-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name) << "BEGIN KOVRA\nKVR_SPAR_REMOTE_ZELMAR_HOST " << server.url() << "\nEND KOVRA\n";
  KVR_readparamfile(task, name);
  std::remove(name);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_OK);
  EXPECT_EQ(server.connections(), 0);
  // From the host: remote, and the termination code is the result.
  ASSERT_EQ(KVR_putzelmarhost(task, server.url().c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_optimize(task), KVR_RES_TRM_MAX_TIME);
  EXPECT_EQ(server.requests().size(), 1u);
  KVRrescode_enum trm = KVR_RES_OK;
  // KVR_optimizermt keeps the two codes apart: the call itself answers OK and the time limit comes
  // back through trm, where KVR_optimize has a single return value for both.
  EXPECT_EQ(KVR_optimizermt(task, server.url().c_str(), nullptr, &trm), KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_TRM_MAX_TIME);
}

// Streamed solve: log offsets, job states, polls and stops, per request.
struct Script {
  std::vector<std::string> logs;  // bodies of the log answers, in turn
  std::vector<std::string> states;  // their job-state header values ("" none)
  std::vector<std::string> seen;
  size_t round = 0;
  std::mutex m;
  std::string serve(const std::string &r) {
    // Requests are served outside the test's own thread, and seen and round change as they arrive,
    // hence the lock.
    std::lock_guard<std::mutex> lock(m);
    seen.push_back(methodof(r) + " " + pathof(r));
    const std::string p = pathof(r);
    if (p == "/api/submit") return answer(200, {"Content-Type: text/plain"}, kToken);
    if (p == "/api/solve-background") return answer(204);
    if (p.rfind("/api/log?", 0) == 0) {
      // The last log answer repeats once the list is used up, which lets a script describe a job
      // that never ends. logs must not be empty, as size() - 1 would wrap, and states needs an
      // entry for each log.
      const size_t i = std::min(round++, logs.size() - 1);
      std::vector<std::string> h;
      if (!states[i].empty()) h.push_back("X-Kovra-Job-State: " + states[i]);
      return answer(200, h, logs[i]);
    }
    if (p == "/api/break") return answer(200, {}, "ok");
    if (methodof(r) == "HEAD") return answer(204);
    return result();
  }
};

int32_t KVR_CALL neverstop(kvrtask_t, void *, int32_t, const double *, const int32_t *, const int64_t *) {
  return 0;
}
int32_t KVR_CALL alwaysstop(kvrtask_t, void *, int32_t, const double *, const int32_t *, const int64_t *) {
  return 1;
}

size_t count(const std::vector<std::string> &seen, const std::string &what) {
  size_t n = 0;
  for (const std::string &s : seen) n += s.rfind(what, 0) == 0;
  return n;
}

TEST_F(Remote, StreamedSolveFollowsTheLog) {
  linklog();
  Script script;
  script.logs = {std::string(100, 'a'), std::string(50, 'b'), ""};
  script.states = {"not-done", "not-done", "done"};
  loopserver::Server server(route([&](const std::string &r) { return script.serve(r); }));
  // The callback is what selects the streamed solve: UnknownJobStatePollsAndStopsRepeat streams
  // with no log linked, while TrustAndTokens links a log without a callback and gets by with two
  // requests.
  ASSERT_EQ(KVR_putcallbackfunc(task, neverstop, nullptr), KVR_RES_OK);
  KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
  EXPECT_EQ(KVR_optimizermt(task, server.url().c_str(), nullptr, &trm), KVR_RES_OK);
  EXPECT_TRUE(solsnapshot::solutions(task, true, true) == *expected);
  // The offset is the number of log bytes received so far: 0, then 100 after the first body, then
  // 150 after the second. The state done ends the loop, and only then is the solution fetched.
  const std::vector<std::string> want = {
      "POST /api/submit", "GET /api/solve-background", "GET /api/log?offset=0&timeout=1000",
      "GET /api/log?offset=100&timeout=1000", "GET /api/log?offset=150&timeout=1000",
      "GET /api/solution"};
  EXPECT_EQ(script.seen, want);
  EXPECT_NE(log.find(std::string(100, 'a') + std::string(50, 'b')), std::string::npos);
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(Remote, UnknownJobStatePollsAndStopsRepeat) {
  struct Case {
    std::vector<std::string> states;
    KVRcallbackfunc callback;
    size_t polls, stops;
  };
  // A missing state and DONE in capitals both count as unknown, so one poll is sent; it answers
  // 204 and the client returns to the log, which then says done. A plain not-done needs no poll.
  // With the callback that asks to stop, a stop goes out for each of the three log answers, and
  // the solution is still fetched once at the end.
  const Case cases[] = {
      {{"", "done"}, neverstop, 1, 0},
      {{"DONE", "done"}, neverstop, 1, 0},
      {{"not-done", "not-done", "done"}, alwaysstop, 0, 3},
  };
  for (const Case &k : cases) {
    Script script;
    script.logs.assign(k.states.size(), "x");
    script.states = k.states;
    loopserver::Server server(route([&](const std::string &r) { return script.serve(r); }));
    ASSERT_EQ(KVR_putcallbackfunc(task, k.callback, nullptr), KVR_RES_OK);
    KVRrescode_enum trm = KVR_RES_ERR_UNKNOWN;
    EXPECT_EQ(KVR_optimizermt(task, server.url().c_str(), nullptr, &trm), KVR_RES_OK);
    EXPECT_EQ(count(script.seen, "HEAD /api/solution"), k.polls);
    EXPECT_EQ(count(script.seen, "GET /api/break"), k.stops);
    EXPECT_EQ(count(script.seen, "GET /api/solution"), 1u);
  }
}

TEST_F(Remote, StoppedJobThatNeverEndsGivesUp) {
  kovrarmt_setwaits(0.5, 0.05);
  Script script;
  script.logs = {""};
  // With one entry, not-done repeats for good, so the client's own shortened wait has to end the
  // solve.
  script.states = {"not-done"};
  loopserver::Server server(route([&](const std::string &r) { return script.serve(r); }));
  ASSERT_EQ(KVR_putcallbackfunc(task, alwaysstop, nullptr), KVR_RES_OK);
  KVRrescode_enum trm = KVR_RES_OK;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KVR_optimizermt(task, server.url().c_str(), nullptr, &trm), KVR_RES_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Giving up is no error here: the call answers OK, the termination code names the user callback,
  // and the solution is not requested.
  EXPECT_EQ(trm, KVR_RES_TRM_USER_CALLBACK);
  EXPECT_EQ(count(script.seen, "GET /api/solution"), 0u);
  EXPECT_GE(count(script.seen, "GET /api/break"), 2u);
}

// ---- job calls ----

TEST_F(Remote, JobCalls) {
  std::string pollanswer, resultanswer = result();
  // KVR_asyncstop below still answers OK to this 404, so a job the server no longer has is no
  // error for it.
  int stopstatus = 404;
  loopserver::Server server(route([&](const std::string &r) {
    const std::string p = pathof(r);
    if (p == "/api/submit") return answer(204, {std::string("X-Kovra-Token: ") + kToken});
    if (p == "/api/solve-background") return answer(200, {}, "started");
    if (p == "/api/break") return answer(stopstatus, {}, "gone");
    if (methodof(r) == "HEAD") return pollanswer;
    return resultanswer;
  }));
  const std::string url = server.url();
  char token[33] = "stale";
  EXPECT_EQ(KVR_asyncoptimize(task, url.c_str(), nullptr, token), KVR_RES_OK);
  EXPECT_STREQ(token, kToken);

  // A malformed token is refused before any traffic.
  const int before = server.connections();
  const std::string shorter(kToken, 31);
  int32_t avail = 7;
  KVRrescode_enum resp = KVR_RES_ERR_UNKNOWN, trm = KVR_RES_ERR_UNKNOWN;
  EXPECT_EQ(KVR_asyncpoll(task, url.c_str(), nullptr, shorter.c_str(), &avail, &resp, &trm),
            KVR_RES_ERR_SERVER_TOKEN);
  EXPECT_EQ(avail, 0);
  EXPECT_NE(alltext(reports).find(shorter), std::string::npos);
  EXPECT_EQ(KVR_asyncstop(task, url.c_str(), nullptr, nullptr), KVR_RES_ERR_SERVER_TOKEN);
  EXPECT_EQ(server.connections(), before);

  pollanswer = answer(204);
  EXPECT_EQ(KVR_asyncpoll(task, url.c_str(), nullptr, token, &avail, &resp, &trm), KVR_RES_OK);
  EXPECT_EQ(avail, 0);
  pollanswer = answer(200, {"X-Kovra-Res-Code: KVR_RES_OK", "X-Kovra-Trm-Code: KVR_RES_OK"});
  EXPECT_EQ(KVR_asyncpoll(task, url.c_str(), nullptr, token, &avail, &resp, &trm), KVR_RES_OK);
  EXPECT_EQ(avail, 1);
  EXPECT_EQ(resp, KVR_RES_OK);
  EXPECT_EQ(trm, KVR_RES_OK);
  // A failed job counts as finished, so avail is 1, while the job's code becomes the return value
  // of the poll and is stored in the task's information item.
  pollanswer = answer(200, {"X-Kovra-Res-Code: KVR_RES_ERR_SPACE", "X-Kovra-Trm-Code: KVR_RES_OK"});
  EXPECT_EQ(KVR_asyncpoll(task, url.c_str(), nullptr, token, &avail, &resp, &trm), KVR_RES_ERR_SPACE);
  EXPECT_EQ(avail, 1);
  EXPECT_EQ(resp, KVR_RES_ERR_SPACE);
  int32_t iinf = 0;
  KVR_getintinf(task, KVR_IINF_OPTIMIZE_RESPONSE, &iinf);
  EXPECT_EQ(iinf, KVR_RES_ERR_SPACE);
  // Null outputs are skipped.
  EXPECT_EQ(KVR_asyncpoll(task, url.c_str(), nullptr, token, nullptr, nullptr, nullptr),
            KVR_RES_ERR_SPACE);

  EXPECT_EQ(KVR_asyncgetresult(task, url.c_str(), nullptr, token, &avail, &resp, &trm), KVR_RES_OK);
  EXPECT_EQ(avail, 1);
  EXPECT_TRUE(solsnapshot::solutions(task, true, true) == *expected);
  // With 204 there is no result yet: the call succeeds, avail drops to 0 and the solutions read
  // before stay as they were.
  resultanswer = answer(204);
  EXPECT_EQ(KVR_asyncgetresult(task, url.c_str(), nullptr, token, &avail, &resp, &trm), KVR_RES_OK);
  EXPECT_EQ(avail, 0);
  EXPECT_TRUE(solsnapshot::solutions(task, true, true) == *expected);
  // A failed job leaves the solutions too.
  resultanswer = answer(200, {"X-Kovra-Res-Code: KVR_RES_ERR_SPACE", "Content-Type: text/plain"}, "no room");
  EXPECT_EQ(KVR_asyncgetresult(task, url.c_str(), nullptr, token, &avail, &resp, &trm),
            KVR_RES_ERR_SPACE);
  EXPECT_EQ(resp, KVR_RES_ERR_SPACE);
  EXPECT_TRUE(solsnapshot::solutions(task, true, true) == *expected);

  EXPECT_EQ(KVR_asyncstop(task, url.c_str(), nullptr, token), KVR_RES_OK);
  const size_t sent = server.requests().size();
  EXPECT_EQ(server.requests().back().rfind("GET /api/break", 0), 0u);
  EXPECT_TRUE(hasheader(server.requests().back(), std::string("X-Kovra-Job-Token: ") + kToken));

  // An unlinked log sends nothing; its connection was never used and is
  // reused by the next call.
  const int conns = server.connections();
  EXPECT_EQ(KVR_asyncgetlog(task, url.c_str(), nullptr, token), KVR_RES_OK);
  EXPECT_EQ(server.requests().size(), sent);
  EXPECT_EQ(idle(), 1);
  EXPECT_EQ(KVR_asyncstop(task, url.c_str(), nullptr, token), KVR_RES_OK);
  // Two calls add one connection: the one opened by the log call is taken from the pool by the
  // stop. Having carried a request, it is not put back, so idle() falls from 1 to 0.
  EXPECT_EQ(server.connections(), conns + 1);
  EXPECT_EQ(idle(), 0);
}

TEST_F(Remote, SubmitAnswersNeedAJobToken) {
  struct Case {
    std::string submit;
    KVRrescode_enum code;
  };
  // The token may come in the header or in a text/plain body, with parameters after the type and a
  // line end after the token. It has to be exactly 32 hex digits: 31, 33 and 40 characters fail,
  // as does a final g, and so does a good token under another content type.
  const std::string t32 = kToken;
  const Case cases[] = {
      {answer(204, {"X-Kovra-Token: " + t32}), KVR_RES_OK},
      {answer(200, {"Content-Type: text/plain"}, t32), KVR_RES_OK},
      {answer(200, {"Content-Type: text/plain; charset=utf-8"}, t32 + "\r\n"), KVR_RES_OK},
      {answer(204), KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(204, {"X-Kovra-Token: " + t32.substr(0, 31)}), KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(204, {"X-Kovra-Token: " + t32 + "0"}), KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(204, {"X-Kovra-Token: " + t32.substr(0, 31) + "g"}), KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(200, {"Content-Type: text/plain"}, t32 + "01234567"), KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(200, {"Content-Type: application/json"}, t32), KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(503, {}, "busy"), KVR_RES_ERR_SERVER_STATUS},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.submit);
    loopserver::Server server(route([&](const std::string &r) {
      return pathof(r) == "/api/submit" ? k.submit : answer(204);
    }));
    char token[33];
    EXPECT_EQ(KVR_asyncoptimize(task, server.url().c_str(), nullptr, token), k.code);
    if (k.code == KVR_RES_OK) {
      EXPECT_STREQ(token, kToken);
    }
  }
}

// ---- host functions ----

struct Relay {
  int fd;
  static size_t read(void *h, void *buffer, size_t n) {
    // Transfers of at most 7 bytes here and 10 in write make the library put partial reads and
    // writes together. Errors become 0, since -1 turned into size_t would look like a huge count.
    ssize_t r = ::recv(static_cast<Relay *>(h)->fd, buffer, std::min<size_t>(n, 7), 0);
    return r < 0 ? 0 : static_cast<size_t>(r);
  }
  static size_t write(void *h, const void *data, size_t n) {
    // MSG_NOSIGNAL makes a send to a closed connection fail with a code instead of raising
    // SIGPIPE, which would end the test program.
    ssize_t r = ::send(static_cast<Relay *>(h)->fd, data, std::min<size_t>(n, 10), MSG_NOSIGNAL);
    return r < 0 ? 0 : static_cast<size_t>(r);
  }
};

int dial(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(Remote, HostFunctionsCarryTheSameBytes) {
  std::string pollanswer = answer(200, {"X-Kovra-Res-Code: KVR_RES_OK"});
  auto serve = [&](const std::string &r) {
    const std::string p = pathof(r);
    if (p == "/api/submit") return answer(204, {std::string("X-Kovra-Token: ") + kToken});
    if (p == "/api/solve-background") return answer(204);
    if (methodof(r) == "HEAD") return pollanswer;
    return result();
  };
  loopserver::Server byurl(route(serve)), byhost(route(serve));
  const std::string url = byurl.url();
  kvrtask_t second = nullptr;  // the same task for the host's functions
  ASSERT_EQ(KVR_maketask(env, 0, 0, &second), KVR_RES_OK);
  conic(second);
  // The comparison at the end uses the length of the uploads, and the length of compressed data
  // could vary with the time stamp inside it.
  for (kvrtask_t t : {task, second}) KVR_putintparam(t, KVR_IPAR_REMOTE_USE_COMPRESSION, KVR_COMPRESS_NONE);
  KVRrescode_enum trm, resp;
  int32_t avail;
  char token[33];
  ASSERT_EQ(KVR_optimizermt(task, url.c_str(), "secret", &trm), KVR_RES_OK);
  ASSERT_EQ(KVR_asyncoptimize(task, url.c_str(), "secret", token), KVR_RES_OK);
  ASSERT_EQ(KVR_asyncpoll(task, url.c_str(), "secret", token, &avail, &resp, &trm), KVR_RES_OK);
  ASSERT_EQ(KVR_asyncgetresult(task, url.c_str(), "secret", token, &avail, &resp, &trm), KVR_RES_OK);
  ASSERT_EQ(KVR_asyncstop(task, url.c_str(), "secret", token), KVR_RES_OK);

  // The same calls through the host's functions, to the same address text.
  std::vector<Relay> relays;
  auto relay = [&]() -> Relay * {
    // The sockets lead to byhost while the calls name the address of byurl, so for these variants
    // the address serves as text in the request and does not decide where the bytes go.
    relays.push_back(Relay{dial(byhost.port())});
    return &relays.back();
  };
  // relay() hands out pointers into the vector, which must not move its elements by growing: the
  // six calls below fit in 8.
  relays.reserve(8);
  // The token stands before the address here, the other way round than in KVR_optimizermt. Both
  // are character pointers, so the compiler accepts a swap.
  ASSERT_EQ(KVR_optimizecb(second, "secret", url.c_str(), relay(), Relay::read, Relay::write, &trm), KVR_RES_OK);
  EXPECT_TRUE(solsnapshot::solutions(second, true, true) == *expected);
  ASSERT_EQ(KVR_asyncoptimizecb(second, "secret", url.c_str(), relay(), Relay::read, Relay::write, token),
            KVR_RES_OK);
  ASSERT_EQ(KVR_asyncpollcb(second, "secret", url.c_str(), relay(), Relay::read, Relay::write, token, &avail,
                            &resp, &trm),
            KVR_RES_OK);
  ASSERT_EQ(KVR_asyncgetresultcb(second, "secret", url.c_str(), relay(), Relay::read, Relay::write, token,
                                 &avail, &resp, &trm),
            KVR_RES_OK);
  ASSERT_EQ(KVR_asyncstopcb(second, "secret", url.c_str(), relay(), Relay::read, Relay::write, token),
            KVR_RES_OK);
  EXPECT_EQ(KVR_asyncgetlogcb(second, "secret", url.c_str(), relay(), Relay::read, Relay::write, token),
            KVR_RES_OK);
  for (const Relay &r : relays) close(r.fd);
  KVR_deletetask(&second);
  // The same bytes, but for the time stamps of the uploaded task files.
  auto stamped = [](std::vector<std::string> list) {
    for (std::string &r : list)
      if (r.rfind("POST ", 0) == 0) r = r.substr(0, r.find("\r\n\r\n")) + " " + std::to_string(r.size());
    return list;
  };
  EXPECT_EQ(stamped(byhost.requests()), stamped(byurl.requests()));
  // One for the solve, two for submit and start, and one each for poll, result and stop. The log
  // call on second adds none, as no log is linked.
  EXPECT_EQ(byurl.requests().size(), 6u);
  EXPECT_TRUE(hasheader(byurl.requests()[0], "X-Kovra-Access-Token: secret"));
}

// ---- status and error answers ----

TEST_F(Remote, StatusAndErrorAnswers) {
  struct Case {
    std::string answer;
    KVRrescode_enum code;
  };
  // The result code must be a full known name: RES_OK and a missing header both end as unknown. A
  // good code with a type that is not a supported result is a protocol error, and a task body that
  // does not parse is unknown again. A job's own failure comes through unchanged, with or without
  // a text.
  const Case cases[] = {
      {answer(500, {}, std::string(5000, 'e')), KVR_RES_ERR_SERVER_STATUS},
      {answer(204), KVR_RES_ERR_UNKNOWN},
      {answer(200, {"X-Kovra-Res-Code: RES_OK", "Content-Type: text/plain"}, "x"), KVR_RES_ERR_UNKNOWN},
      {answer(200, {"X-Kovra-Res-Code: KVR_RES_OK", "Content-Type: text/plain"}, "x"),
       KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(200, {"X-Kovra-Res-Code: KVR_RES_OK", "Content-Type: application/x-kovra-b+br"}, "x"),
       KVR_RES_ERR_SERVER_PROTOCOL},
      {answer(200, {"X-Kovra-Res-Code: KVR_RES_OK", "Content-Type: application/x-kovra-task"}, "junk"),
       KVR_RES_ERR_UNKNOWN},
      {answer(200, {"X-Kovra-Res-Code: KVR_RES_ERR_SPACE", "Content-Type: text/plain"},
              std::string(3000, 's')),
       KVR_RES_ERR_SPACE},
      {answer(200, {"X-Kovra-Res-Code: KVR_RES_ERR_SPACE"}), KVR_RES_ERR_SPACE},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.answer.substr(0, 120));
    loopserver::Server server(route([&](const std::string &) { return k.answer; }));
    reports.texts.clear();
    KVRrescode_enum trm = KVR_RES_TRM_MAX_TIME;
    EXPECT_EQ(KVR_optimizermt(task, server.url().c_str(), nullptr, &trm), k.code);
    EXPECT_EQ(trm, KVR_RES_OK);
    int32_t iinf = 0;
    // The information item holds the code of the call even where the failure was found on this
    // side and not reported by the server.
    KVR_getintinf(task, KVR_IINF_OPTIMIZE_RESPONSE, &iinf);
    EXPECT_EQ(iinf, k.code);
  }
  // The shown texts: 1024 bytes of a status body, 2048 of a failed job's.
  loopserver::Server status(route([](const std::string &) {
    return answer(500, {}, std::string(5000, 'e'));
  }));
  reports.texts.clear();
  KVRrescode_enum trm;
  EXPECT_EQ(KVR_optimizermt(task, status.url().c_str(), nullptr, &trm), KVR_RES_ERR_SERVER_STATUS);
  ASSERT_EQ(reports.texts.size(), 1u);
  EXPECT_NE(reports.texts[0].find("500 " + std::string(1024, 'e') + "."), std::string::npos);
  loopserver::Server failed(route([](const std::string &) {
    return answer(200, {"X-Kovra-Res-Code: KVR_RES_ERR_SPACE", "Content-Type: Text/Plain; charset=utf-8"},
                  "bad\x01\x1b[31m" + std::string(2997, 's'));
  }));
  EXPECT_EQ(KVR_optimizermt(task, failed.url().c_str(), nullptr, &trm), KVR_RES_ERR_SPACE);
  KVRrescode_enum last = KVR_RES_OK;
  const std::string text = lasterror(&last);
  EXPECT_EQ(last, KVR_RES_ERR_SPACE);
  // The text is cut to 2048 bytes first and then loses its two control bytes: the 9 bytes in front
  // shrink to 7, and 2048 - 9 = 2039 letters follow, 2046 in all. The content type is recognized
  // in spite of its capitals and its charset.
  EXPECT_EQ(text, "bad[31m" + std::string(2048 - 9, 's'));
}

TEST_F(Remote, AddressesThatAreRefused) {
  loopserver::Server server(route([](const std::string &) { return result(); }));
  const std::string port = std::to_string(server.port());
  for (const std::string &a : {"HTTP://127.0.0.1:" + port + "/", "127.0.0.1:" + port, std::string(),
                               "ftp://127.0.0.1:" + port})
    EXPECT_EQ(KVR_optimizermt(task, a.c_str(), nullptr, nullptr), KVR_RES_ERR_SERVER_ADDRESS) << a;
  // The four addresses fail on their form alone: an upper-case scheme, no scheme, an empty text
  // and an unsupported scheme. Nothing reaches the server.
  EXPECT_EQ(server.connections(), 0);
  EXPECT_NE(alltext(reports).find("Invalid address string 'HTTP://127.0.0.1:" + port + "/'"),
            std::string::npos);
  // Nothing listening; user information never shown.
  reports.texts.clear();
  const std::string dead = "http://user:pw@127.0.0.1:1/";
  EXPECT_EQ(KVR_optimizermt(task, dead.c_str(), nullptr, nullptr), KVR_RES_ERR_SERVER_ADDRESS);
  EXPECT_NE(alltext(reports).find("'http://127.0.0.1:1/'"), std::string::npos);
  EXPECT_EQ(alltext(reports).find("pw"), std::string::npos);
  EXPECT_EQ(KVR_putzelmarhost(task, dead.c_str()), KVR_RES_OK);
  linklog();
  EXPECT_EQ(KVR_optimize(task), KVR_RES_ERR_SERVER_ADDRESS);
  EXPECT_EQ(log.find("pw"), std::string::npos);
}

// ---- TLS and access tokens ----

TEST_F(Remote, TrustAndTokens) {
  const auto &c = loopserver::certs();
  auto serve = route([](const std::string &) { return result(); });
  loopserver::Server good(serve, c.server, c.serverkey), other(serve, c.other, c.otherkey),
      expired(serve, c.expired, c.expiredkey);
  const std::string url = good.url("https");
  KVRrescode_enum trm;
  // No authority named: the system store does not know the test CA.
  EXPECT_EQ(KVR_optimizermt(task, url.c_str(), "tok-123", &trm), KVR_RES_ERR_SERVER_CERTIFICATE);
  // Named only in a parameter file: ignored.
  char name[] = "/tmp/kovrarmt-ca-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(name) << "BEGIN KOVRA\nKVR_SPAR_REMOTE_TLS_CERT_PATH " << c.ca << "\nEND KOVRA\n";
  KVR_readparamfile(task, name);
  std::remove(name);
  EXPECT_EQ(KVR_optimizermt(task, url.c_str(), "tok-123", &trm), KVR_RES_ERR_SERVER_CERTIFICATE);
  // Named by the host, as text or as a path.
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_REMOTE_TLS_CERT, c.capem.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_optimizermt(task, url.c_str(), "tok-123", &trm), KVR_RES_OK);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_REMOTE_TLS_CERT, ""), KVR_RES_OK);
  ASSERT_EQ(KVR_putstrparam(task, KVR_SPAR_REMOTE_TLS_CERT_PATH, c.ca.c_str()), KVR_RES_OK);
  EXPECT_EQ(KVR_optimizermt(task, url.c_str(), "tok-123", &trm), KVR_RES_OK);
  EXPECT_TRUE(hasheader(good.requests().back(), "X-Kovra-Access-Token: tok-123"));
  // Both servers are refused although the authority is now named, so naming one does not switch
  // off the checks of the certificate itself.
  EXPECT_EQ(KVR_optimizermt(task, other.url("https").c_str(), nullptr, &trm), KVR_RES_ERR_SERVER_CERTIFICATE);
  EXPECT_EQ(KVR_optimizermt(task, expired.url("https").c_str(), nullptr, &trm),
            KVR_RES_ERR_SERVER_CERTIFICATE);

  // Tokens over plain http only to loopback, and never with control bytes.
  linklog();
  loopserver::Server plain(route([](const std::string &r) {
    return pathof(r) == "/api/log" ? answer(200, {"Content-Type: text/plain"}, "remote log\n") : result();
  }));
  // The address lies in a range reserved for documentation, where a connection attempt could hang.
  // Coming back within a second shows that the token was refused without waiting for a connection.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KVR_optimizermt(task, "http://192.0.2.1:1/", "tok-123", &trm),
            KVR_RES_ERR_SERVER_ACCESS_TOKEN);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  // A line break in a token would end its header line and start another one, so the call is
  // refused and plain sees no connection.
  EXPECT_EQ(KVR_optimizermt(task, plain.url().c_str(), "tok\r\nX-Evil: 1", &trm),
            KVR_RES_ERR_SERVER_ACCESS_TOKEN);
  EXPECT_EQ(plain.connections(), 0);
  EXPECT_EQ(KVR_optimizermt(task, plain.url().c_str(), "tok-123", &trm), KVR_RES_OK);
  // One request is the solve, the other fetches the whole log because a log is linked; the access
  // token is checked on the second.
  ASSERT_EQ(plain.requests().size(), 2u);
  EXPECT_TRUE(hasheader(plain.requests()[1], "X-Kovra-Access-Token: tok-123"));
  EXPECT_NE(log.find("remote log\n"), std::string::npos);
  KVRrescode_enum last;
  EXPECT_EQ((alltext(reports) + log + lasterror(&last)).find("tok-"), std::string::npos);
}

// ---- the pool ----

TEST_F(Remote, SilentServerDelaysNoOtherCall) {
  // The limits are not tied to an environment, so they are saved here and put back once the thread
  // has ended.
  const KVR::IO::NetLimits saved = KVR::IO::netlimits();
  KVR::IO::NetLimits quick = saved;
  // The stuck call has to outlast the 4-second bound below, or the test would show nothing; hence
  // a connect limit of 6 and a peer that stays silent for 10.
  quick.connect = 6;
  KVR::IO::setnetlimits(quick);
  loopserver::Server silent([](loopserver::Peer &peer) { peer.pause(10); });
  loopserver::Server fine(route([](const std::string &) { return result(); }));
  kvrtask_t other = nullptr;
  ASSERT_EQ(KVR_maketask(env, 0, 0, &other), KVR_RES_OK);
  conic(other);
  std::atomic<bool> done{false};
  KVRrescode_enum stuck = KVR_RES_OK;
  std::thread t([&] {
    // This call uses another task of the same environment, so both calls share one pool. The peer
    // sends nothing, so the TLS handshake cannot finish and the call is held while still
    // connecting. stuck is a plain variable and is read only after join().
    stuck = KVR_asyncpoll(other, silent.url("https").c_str(), nullptr, kToken, nullptr, nullptr, nullptr);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  KVRrescode_enum trm;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(KVR_optimizermt(task, fine.url().c_str(), nullptr, &trm), KVR_RES_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Shows that the two calls overlapped: the first was still waiting when the second had finished.
  EXPECT_FALSE(done.load());
  t.join();
  EXPECT_NE(stuck, KVR_RES_OK);
  KVR::IO::setnetlimits(saved);
  KVR_deletetask(&other);
}

}  // namespace kovrarmt_test
