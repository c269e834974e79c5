/*
 * Runs optimization jobs on a remote server over HTTP, sending a task as a request body and
 * bringing log text, response codes and solutions back into it. The exported calls pass a lambda
 * to runremote, which checks the tokens, obtains a connection and turns whatever is thrown into a
 * response code. A blocking solve is one long request, or, when the task has a callback, a
 * background job that is followed round by round. The asynchronous calls reuse the same steps,
 * tied together only by the job token the caller keeps. Requests follow one another on a single
 * connection, so an exchange that succeeds ends with drain before the next one begins.
 */
#include "api/kovrarmt.h"

#include <arpa/inet.h>
#include <strings.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <thread>

#include "api/constnames.h"
#include "api/kovra.h"
#include "api/kovrabtf.h"
#include "api/kovrainfo.h"
#include "api/kovraparam.h"
#include "api/kovrartask.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/kovrawtask.h"
#include "api/kovralog.h"
#include "api/msgstreams.h"
#include "api/rescode.h"
#include "cpub/basichttpclient.h"
#include "cpub/connpool.h"
#include "cpub/gio.h"
#include "cpub/sockio.h"
#include "cpub/sysenv.h"
#include "cpub/zio.h"

static const char *const kSrc = "src/api/kovrarmt";

using KVR::IO::AbstractReader;
using KVR::IO::AbstractWriter;
using KVR::IO::BufferedReader;
using KVR::IO::BufferedWriter;
using KVR::IO::URI;
using KVR::IO::HTTP::Connection;
using KVR::IO::HTTP::Method;

namespace {

// Preference falls from left to right, the first type having the implicit weight 1. readresult
// accepts a little more than is listed here, for example application/x-kovra-b without a suffix.
constexpr const char *kResultAccept =
    "application/x-kovra-b+zstd, application/x-kovra-task+zstd;q=0.9, "
    "application/x-kovra-task+gzip;q=0.8, application/x-kovra-task;q=0.7";
constexpr uint64_t kStatusText = 1024;  // bytes of an error status body shown
constexpr uint64_t kErrorText = 2048;   // bytes of a failed job's error text kept

// Seconds streamsolve goes on waiting for the job to end, counted from the first stop request.
// Both waits are atomic because kovrarmt_setwaits may change them while a solve on another thread
// reads them.
std::atomic<double> stopwait{60.0};
// Seconds slept after a round that brought no log bytes, so that an idle job is not polled in a
// tight loop.
std::atomic<double> idlewait{0.2};

// Views need not be null-terminated; comparing the sizes first keeps strncasecmp within both of
// them.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Server text as it may reach the log or an error: control bytes dropped
// but tab and line feed.
void appendclean(std::string &out, const char *data, size_t n) {
  // Appends without clearing, so callers can collect text over several reads. Carriage returns and
  // null bytes go too: "a\r\nb" becomes "a\nb", and a later c_str() is not cut short by an
  // embedded null.
  for (size_t i = 0; i < n; ++i) {
    // Without the unsigned cast, a byte such as 0xC3 would be negative where char is signed, pass
    // the test for less than 0x20, and UTF-8 text would lose its bytes.
    const unsigned char c = static_cast<unsigned char>(data[i]);
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) continue;
    out.push_back(static_cast<char>(c));
  }
}

// A media type without its parameters, split at "/" and "+", lower-cased.
struct MediaType {
  std::string type, subtype, suffix;
  // Compares with lower-case literals, which works because parsemediatype has lowered the text.
  // The suffix is left out, so callers that care about compression test it themselves.
  bool is(std::string_view t, std::string_view s) const { return type == t && subtype == s; }
};

// Example: "Text/Plain; charset=utf-8" gives type "text", subtype "plain" and an empty suffix;
// "application/x-kovra-task+zstd" gives suffix "zstd". The parts are copies, so the result does
// not depend on the header's storage.
MediaType parsemediatype(std::string_view v) {
  const size_t cut = v.find_first_of(";,");
  if (cut != std::string_view::npos) v = v.substr(0, cut);
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  std::string low(v);
  for (char &c : low)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  MediaType m;
  const size_t slash = low.find('/');
  // Without a slash the whole value becomes the type and the subtype stays empty, so no is() test
  // for a full media type matches. An empty value ends here as well.
  if (slash == std::string::npos) {
    m.type = low;
    return m;
  }
  m.type = low.substr(0, slash);
  const size_t plus = low.find('+', slash + 1);
  if (plus == std::string::npos) {
    m.subtype = low.substr(slash + 1);
  } else {
    m.subtype = low.substr(slash + 1, plus - slash - 1);
    m.suffix = low.substr(plus + 1);
  }
  return m;
}

// An empty suffix means an uncompressed body; the other two are the ones for which readresult and
// getlog put a decompressing reader in front.
bool knownsuffix(const std::string &s) { return s.empty() || s == "zstd" || s == "gzip"; }

// One remote call: the task, its connection and the host's access token
// (null: none).
struct Call {
  kvrtaskt *task;
  Connection *conn;
  const char *access;
};

// What readresult gathers from an answer. The initial resp is an error, so a Result that was never
// filled does not pass for success. The token has room for 32 characters and the terminator, and
// is filled only when readresult is asked to take it.
struct Result {
  int32_t respavailable = 0;
  int32_t resp = KVR_RES_ERR_UNKNOWN;
  int32_t trm = 0;
  std::string error;
  char token[33] = {};
};

void jobtokenheader(Call &c, const char *token) { c.conn->addheader("X-Kovra-Job-Token", token); }
// Only a null pointer suppresses the header; an empty string sends it with an empty value.
// optimize relies on this for its log request.
void accessheader(Call &c) {
  if (c.access) c.conn->addheader("X-Kovra-Access-Token", c.access);
}

// Reads and drops the rest of the answer, so that the next request starts
// on a clean connection.
void drain(Call &c) { c.conn->finishresponse(); }

// The limit counts raw bytes, not those left after cleaning. Every read starts at the front of
// piece, since its content is already appended to text, and kStatusText - total cannot exceed the
// buffer.
[[noreturn]] void failstatus(Call &c, int32_t status) {
  std::string text;
  if (AbstractReader *body = c.conn->responsebody()) {
    char piece[kStatusText];
    uint64_t total = 0;
    while (total < kStatusText) {
      const uint64_t got = body->read(piece, kStatusText - total);
      if (got == 0) break;
      appendclean(text, piece, got);
      total += got;
    }
  }
  // The report function returns the code that is thrown, and runremote passes such codes on
  // without reporting them again.
  throw rescode_report_err_server_status(kSrc, __LINE__, c.task, status, text.c_str());
}

[[noreturn]] void failprotocol(Call &c) {
  throw rescode_report_err_server_protocol(kSrc, __LINE__, c.task);
}

// The token as it may be shown in a report: at most 64 bytes, cleaned.
[[noreturn]] void failtoken(kvrtaskt *task, const char *token) {
  std::string shown;
  // strnlen bounds the scan, so a long or malformed caller string is read for at most 64 bytes.
  if (token) appendclean(shown, token, strnlen(token, 64));
  throw rescode_report_err_server_token(kSrc, __LINE__, task, shown.c_str());
}

void checkjobtoken(kvrtaskt *task, const char *token) {
  if (!kovrarmt_isjobtoken(token)) failtoken(task, token);
}

// Compression of the task body: submit and solve sends an uncompressed
// task for KVR_COMPRESS_FREE.
int32_t bodycompression(kvrtaskt *task, bool submitsolve) {
  // KVR_COMPRESS_FREE gives zstd for a plain submit and no compression for submit and solve. An
  // explicit gzip or zstd is honoured in both cases, and any other value means none.
  const int32_t v = kovraparam_getintvalue(task, KVR_IPAR_REMOTE_USE_COMPRESSION);
  if (v == KVR_COMPRESS_FREE) return submitsolve ? KVR_COMPRESS_NONE : KVR_COMPRESS_ZSTD;
  if (v == KVR_COMPRESS_GZIP || v == KVR_COMPRESS_ZSTD) return v;
  return KVR_COMPRESS_NONE;
}

// Must name the same compression that writetaskbody applies; callers therefore pass one
// bodycompression result to both.
const char *tasktype(int32_t compress) {
  if (compress == KVR_COMPRESS_ZSTD) return "application/x-kovra-task+zstd";
  if (compress == KVR_COMPRESS_GZIP) return "application/x-kovra-task+gzip";
  return "application/x-kovra-task";
}

// The task file as the request body. The compressing and buffering writers
// are completed before the answer is read.
void writetaskbody(Call &c, int32_t compress, bool buffered) {
  // Layers the writers so that the task passes through the compressor first, then the optional
  // buffer, then the connection. The optionals keep the writers in this frame, and out points at
  // the outermost one. The buffer is declared first and so destroyed last, after the compressor
  // that writes into it.
  AbstractWriter *out = c.conn->beginbody();
  std::optional<BufferedWriter> buffer;
  std::optional<KVR::IO::ZSTDWriter> zstd;
  std::optional<KVR::IO::GZipWriter> gzip;
  if (buffered) out = &buffer.emplace(out, 32768);
  if (compress == KVR_COMPRESS_ZSTD)
    out = &zstd.emplace(out, 3);
  else if (compress == KVR_COMPRESS_GZIP)
    out = &gzip.emplace(out, 3);
  kovrawtask_writetask(c.task, *out);
  // Closing runs from the outside in: the compressor's final bytes go into the buffer, and closing
  // the buffer passes them on to the connection. In the reverse order the end of the compressed
  // stream would arrive at a buffer already closed.
  if (zstd) zstd->close();
  if (gzip) gzip->close();
  if (buffer) buffer->close();
}

// The lookup takes a null-terminated name, which a header view does not promise, hence the local
// copy. Names beyond 1023 bytes are cut. The result tells whether the name was known, and callers
// use code only in that case.
bool codefromname(std::string_view value, int32_t *code) {
  char name[1024];
  const size_t n = std::min(value.size(), sizeof name - 1);
  std::memcpy(name, value.data(), n);
  name[n] = '\0';
  return constnames_strtorescode(name, code) != 0;
}

// The decimal number at the start of the value, if any.
bool processtime(std::string_view value, double *t) {
  // Only the first 63 bytes are considered. "12.5 s" gives 12.5, since trailing text is ignored,
  // while "abc" and an empty value give false. from_chars does not skip leading white space and
  // does not depend on the locale.
  value = value.substr(0, 63);
  auto r = std::from_chars(value.data(), value.data() + value.size(), *t);
  return r.ec == std::errc() && r.ptr != value.data();
}

// The server's text into the task's log stream, cleaned; the raw bytes read.
uint64_t copytolog(kvrtaskt *task, AbstractReader *source) {
  char piece[8192];
  std::string text;
  uint64_t total = 0;
  for (;;) {
    const uint64_t got = source->read(piece, sizeof piece);
    if (got == 0) break;
    // Counted before cleaning: streamsolve uses the sum as its offset into the server's log, which
    // would drift if dropped control bytes were left out.
    total += got;
    text.clear();
    appendclean(text, piece, got);
    if (!text.empty()) msgstreams_write(&task->streams, KVR_STREAM_LOG, text.c_str());
  }
  return total;
}

// Keeps up to 2048 bytes of a failed job's text as the last error.
void putlasterror(kvrtaskt *task, int32_t code, const std::string &text) {
  // The buffer grows only for a nonzero code whose text does not fit, and only if one exists
  // already. The old buffer is freed after the new one has been obtained, so a failed allocation
  // leaves the task with its former buffer. A full 2048-byte text needs 2049 bytes with the
  // terminator.
  if (code != 0 && text.size() + 1 > task->lastmsgcap && task->lastmsgcap > 0) {
    char *larger = sysenv_callocn<char>(task->sys, kSrc, __LINE__, kErrorText + 1);
    if (larger) {
      sysenv_free(task->sys, kSrc, __LINE__, task->lastmsg);
      task->lastmsg = larger;
      task->lastmsgcap = kErrorText + 1;
    }
  }
  kovrasys_putlasterror(task, static_cast<KVRrescode_enum>(code), text.c_str());
}

// ---- answers ----

// The answer to a solution request. A result replaces the task's solutions
// only when the job succeeded; a failed job's codes stand whether or not a
// body came with them.
void readresult(Call &c, Result &r, bool taketoken) {
  const int32_t status = c.conn->readresponse();
  // From here on no error is assumed unless a header names one. respavailable stays 0 until a code
  // header is seen, which lets callers tell "no codes sent" from "succeeded".
  r.resp = 0;
  r.trm = 0;
  // A 204 carries no result: no header is examined, the solutions stay as they are and
  // respavailable remains 0.
  if (status != 204) {
    if (status != 200) failstatus(c, status);
    bool failedjob = false, hastime = false;
    double remotetime = 0;
    std::string_view ctype;
    // All headers are scanned before the body is touched, because the response code, wherever it
    // stands among them, decides whether the body is error text or a solution.
    for (size_t i = 0; i < c.conn->headercount(); ++i) {
      auto [name, value] = c.conn->header(i);
      int32_t code = 0;
      if (iequals(name, "X-Kovra-Res-Code")) {
        r.respavailable = 1;
        // An unrecognised response name counts as a failure, so the body that came with it is not
        // read as a solution.
        r.resp = codefromname(value, &code) ? code : KVR_RES_ERR_UNKNOWN;
        failedjob = r.resp != 0;
      } else if (iequals(name, "X-Kovra-Trm-Code")) {
        r.respavailable = 1;
        r.trm = codefromname(value, &code) ? code : 0;
      } else if (iequals(name, "X-Kovra-Process-Time")) {
        double t = 0;
        if (processtime(value, &t)) {
          hastime = true;
          remotetime = t;
        }
      } else if (iequals(name, "Content-Type")) {
        ctype = value;
      } else if (taketoken && iequals(name, "X-Kovra-Token")) {
        // Cut to 32 bytes to fit the array; the content is not checked here but by checkjobtoken
        // when getlog uses it.
        const size_t n = std::min<size_t>(value.size(), 32);
        std::memcpy(r.token, value.data(), n);
        r.token[n] = '\0';
      }
    }
    const MediaType mt = parsemediatype(ctype);
    if (AbstractReader *body = c.conn->responsebody()) {
      if (failedjob) {
        r.error.clear();
        // Text of any other type, or compressed text, is left unread and the error stays empty;
        // drain disposes of it later.
        if (mt.is("text", "plain") && mt.suffix.empty()) {
          char piece[kErrorText];
          uint64_t total = 0;
          while (total < kErrorText) {
            const uint64_t got = body->read(piece, kErrorText - total);
            if (got == 0) break;
            appendclean(r.error, piece, got);
            total += got;
          }
        }
      } else {
        const bool binary = mt.is("application", "x-kovra-b");
        // Type and suffix are checked before any solution is deleted, so an answer in an unknown
        // format leaves the task's present solutions in place.
        if (mt.type != "application" || (!binary && mt.subtype != "x-kovra-task") ||
            !knownsuffix(mt.suffix))
          failprotocol(c);
        // The old solutions go first, so one that the answer does not contain cannot survive
        // beside the new ones.
        for (int32_t w : {KVR_SOL_ITR, KVR_SOL_BAS, KVR_SOL_ITG})
          if (kovrasol_isdefined(c.task, w)) kovrasol_delete(c.task, w);
        AbstractReader *in = body;
        // The optionals hold the decompressing reader in this scope, because in points into it
        // while the result is read.
        std::optional<KVR::IO::ZSTDReader> zstd;
        std::optional<KVR::IO::GZipReader> gzip;
        if (mt.suffix == "zstd")
          in = &zstd.emplace(in);
        else if (mt.suffix == "gzip")
          in = &gzip.emplace(in);
        if (binary) {
          BufferedReader buffered(in, 32768);
          kovrabtf_readsolution(c.task, &buffered, true);
        } else {
          kovrartask_readsolverresult(c.task, 0, *in);
        }
      }
    }
    // After the result, whose information items would replace it.
    if (hastime) kovrainfo_putdinf(c.task, KVR_DINF_REMOTE_TIME, remotetime);
  }
  drain(c);
  // Stores the termination code of a completed exchange. If the call goes on to throw, runremote
  // replaces this item with the error code.
  kovrainfo_putiinf(c.task, KVR_IINF_OPTIMIZE_RESPONSE, r.trm);
}

// Submits the task; the job token goes into token (33 bytes).
void submit(Call &c, char *token) {
  // Cleared first, so a failure on the way leaves an empty string and not stale bytes. Unlike
  // accessheader, this request omits the access header for an empty token too.
  token[0] = '\0';
  const int32_t compress = bodycompression(c.task, false);
  c.conn->beginrequest("/api/submit", Method::POST);
  if (c.access && *c.access) accessheader(c);
  c.conn->addheader("Accept", "text/plain");
  c.conn->addheader("Content-Type", tasktype(compress));
  writetaskbody(c, compress, false);
  const int32_t status = c.conn->readresponse();
  // The token must be exactly 32 hexadecimal digits; a body may end in
  // white space.
  std::string_view value;
  char piece[64];
  // The token comes in one of two ways: in the X-Kovra-Token header of a 204, or as the text body
  // of a 200. A 204 without the header leaves value empty and fails the length check below.
  if (status == 204) {
    if (!c.conn->findheader("X-Kovra-Token", &value)) value = {};
  } else if (status == 200) {
    // A 200 without a Content-Type is accepted; one that is present must be text/plain.
    if (c.conn->findheader("Content-Type", &value) && !parsemediatype(value).is("text", "plain"))
      failprotocol(c);
    uint64_t n = 0;
    if (AbstractReader *body = c.conn->responsebody()) n = body->readfully(piece, sizeof piece);
    // A body of 32 digits followed by CR and LF has 34 bytes and is trimmed to 32. Leading white
    // space is not removed and makes the token invalid.
    while (n > 0 && (piece[n - 1] == ' ' || piece[n - 1] == '\t' || piece[n - 1] == '\r' ||
                     piece[n - 1] == '\n'))
      --n;
    value = std::string_view(piece, n);
    if (n == sizeof piece) failprotocol(c);
  } else {
    failstatus(c, status);
  }
  if (value.size() != 32) failprotocol(c);
  // value may view the header and not piece, so the token is copied out before drain finishes the
  // answer.
  std::memcpy(token, value.data(), 32);
  token[32] = '\0';
  if (!kovrarmt_isjobtoken(token)) {
    token[0] = '\0';
    failprotocol(c);
  }
  drain(c);
}

// Starts the submitted job; the synchronous flow takes only 204.
void startbackground(Call &c, const char *token, bool synchronous) {
  c.conn->beginrequest("/api/solve-background", Method::GET);
  jobtokenheader(c, token);
  accessheader(c);
  const int32_t status = c.conn->readresponse();
  // In the synchronous flow any other status is a protocol error reported without the server's
  // text; in the asynchronous flow 200 passes as well, and a failure carries the status and body.
  if (synchronous ? status != 204 : status != 200 && status != 204) {
    if (synchronous) failprotocol(c);
    failstatus(c, status);
  }
  drain(c);
}

void getlog(Call &c, const char *token) {
  // The token is checked even when there is no sink, so a malformed one is an error whether or not
  // anything would be fetched.
  checkjobtoken(c.task, token);
  // With nobody listening on the log stream the request is skipped altogether.
  if (!msgstream_hassink(&c.task->streams.streams[KVR_STREAM_LOG])) return;
  c.conn->beginrequest("/api/log", Method::GET);
  jobtokenheader(c, token);
  accessheader(c);
  c.conn->addheader("Accept", "text/plain");
  const int32_t status = c.conn->readresponse();
  if (status == 200) {
    std::string_view value;
    AbstractReader *body = c.conn->responsebody();
    // A 200 without a body or without a Content-Type adds nothing to the log and is not an error.
    if (body && c.conn->findheader("Content-Type", &value)) {
      const MediaType mt = parsemediatype(value);
      if (!mt.is("text", "plain") || !knownsuffix(mt.suffix)) failprotocol(c);
      std::optional<KVR::IO::ZSTDReader> zstd;
      std::optional<KVR::IO::GZipReader> gzip;
      AbstractReader *in = body;
      if (mt.suffix == "zstd")
        in = &zstd.emplace(in);
      else if (mt.suffix == "gzip")
        in = &gzip.emplace(in);
      copytolog(c.task, in);
      msgstreams_flushtask(c.task, KVR_STREAM_LOG);
    }
  } else if (status != 204) {
    failstatus(c, status);
  }
  drain(c);
}

// Asks the server to stop the job and does not wait for it to end. The status of the answer is not
// examined, so the call fails only if the exchange itself does. Both flows send the same two
// headers and differ only in their order.
void sendstop(Call &c, const char *token, bool synchronous) {
  c.conn->beginrequest("/api/break", Method::GET);
  if (synchronous) {
    accessheader(c);
    jobtokenheader(c, token);
  } else {
    jobtokenheader(c, token);
    accessheader(c);
  }
  c.conn->readresponse();
  drain(c);
}

// Wider than getlog's own test, which looks at the log stream alone. With a sink only on the
// message or error stream, getlog still checks the token but sends no request.
bool anylogsink(kvrtaskt *task) {
  for (int32_t i : {KVR_STREAM_LOG, KVR_STREAM_MSG, KVR_STREAM_ERR})
    if (msgstream_hassink(&task->streams.streams[i])) return true;
  return false;
}

// Seconds on the steady clock, so a change of the system time neither shortens nor lengthens the
// wait after a stop. Only differences between two values mean anything.
double now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The job runs in the background while its log is streamed into the task's
// log and the progress callback is asked once per round. After a stop the
// client waits a bounded time for the job to end; false when it did not.
bool streamsolve(Call &c, Result &r) {
  char token[33];
  submit(c, token);
  startbackground(c, token, true);
  // Raw log bytes received so far. If a round brings 100 bytes of which 3 are dropped in cleaning,
  // the next request still asks for offset=100.
  uint64_t offset = 0;
  double stoppedat = -1;
  for (;;) {
    // The longest path, with a 20-digit offset, takes 49 characters and the terminator, well
    // within the buffer.
    char path[96];
    std::snprintf(path, sizeof path, "/api/log?offset=%llu&timeout=1000",
                  static_cast<unsigned long long>(offset));
    c.conn->beginrequest(path, Method::GET);
    jobtokenheader(c, token);
    accessheader(c);
    const int32_t status = c.conn->readresponse();
    bool known = false, done = false;
    for (size_t i = 0; i < c.conn->headercount(); ++i) {
      auto [name, value] = c.conn->header(i);
      if (!iequals(name, "X-Kovra-Job-State")) continue;
      // Any other value of the header leaves known false and leads to the HEAD request below, just
      // as a missing header does.
      known = value == "done" || value == "not-done";
      done = value == "done";
    }
    uint64_t got = 0;
    if (status == 200)
      if (AbstractReader *body = c.conn->responsebody()) got = copytolog(c.task, body);
    offset += got;
    // The log answer must be finished before the HEAD or stop request can use the same connection.
    drain(c);
    if (!known) {
      // Fallback when the log answer did not tell the job's state: the job counts as done once the
      // solution's headers carry a response code.
      c.conn->beginrequest("/api/solution", Method::HEAD);
      jobtokenheader(c, token);
      accessheader(c);
      c.conn->readresponse();
      done = c.conn->findheader("X-Kovra-Res-Code", nullptr);
      drain(c);
    }
    // Called in every round, including the last and those after a stop. As long as the callback
    // returns nonzero the stop is sent again, but stoppedat keeps the time of the first one, so
    // repeated requests do not extend the wait.
    if (kovralog_callprogress(c.task, KVR_CALLBACK_SOLVING_REMOTE) != 0) {
      sendstop(c, token, true);
      if (stoppedat < 0) stoppedat = now();
    }
    // Tested before the deadline, so a job that ends in the last permitted round still delivers
    // its result.
    if (done) break;
    if (stoppedat >= 0 && now() - stoppedat > stopwait.load()) {
      msgstreams_flushtask(c.task, KVR_STREAM_LOG);
      return false;
    }
    // Skipped while log text keeps coming, so a busy log is fetched without added delay.
    if (got == 0) std::this_thread::sleep_for(std::chrono::duration<double>(idlewait.load()));
  }
  msgstreams_flushtask(c.task, KVR_STREAM_LOG);
  c.conn->beginrequest("/api/solution", Method::GET);
  accessheader(c);
  jobtokenheader(c, token);
  c.conn->addheader("Accept", kResultAccept);
  // No token is taken from the answer, since the one from submit is already at hand.
  readresult(c, r, false);
  return true;
}

void optimize(Call &c, KVRrescode_enum *trmcode) {
  if (trmcode) *trmcode = KVR_RES_OK;
  Result r;
  // The single-request form gives no chance to ask a callback during the solve, so its presence
  // selects the background job. The caller's termination code starts as OK and is overwritten once
  // something better is known.
  if (c.task->cbfunc) {
    if (!streamsolve(c, r)) {
      // Stopped, and the server did not end the job in time: no result.
      if (trmcode) *trmcode = KVR_RES_TRM_USER_CALLBACK;
      return;
    }
  } else {
    const int32_t compress = bodycompression(c.task, true);
    c.conn->beginrequest("/api/submit+solve", Method::POST);
    accessheader(c);
    c.conn->addheader("Accept", kResultAccept);
    c.conn->addheader("Content-Type", tasktype(compress));
    // The answer comes when the solve is over: bounded by the task's time
    // limit when it has one, else by keepalive alone.
    const double maxtime = kovraparam_getdouvalue(c.task, KVR_DPAR_OPTIMIZER_MAX_TIME);
    // A limit of 100 gives an answer limit of 160, leaving a margin beyond the solve itself; zero
    // or a negative limit passes -1.
    c.conn->setanswerlimit(maxtime > 0 ? maxtime + 60 : -1);
    writetaskbody(c, compress, true);
    readresult(c, r, true);
    // The log is fetched before the codes are examined below, so the log of a failed job reaches
    // the sinks too. getlog uses the token that readresult took from the answer's header.
    if (anylogsink(c.task)) {
      // The log request always names an access token, empty for none.
      Call logcall{c.task, c.conn, c.access ? c.access : ""};
      getlog(logcall, r.token);
    }
  }
  if (r.respavailable) {
    // Set before the throw, so the caller receives the termination code together with a failing
    // response code.
    if (trmcode) *trmcode = static_cast<KVRrescode_enum>(r.trm);
    putlasterror(c.task, r.resp, r.error);
    if (r.resp != 0) throw static_cast<KVRrescode_enum>(r.resp);
    return;
  }
  if (trmcode) *trmcode = KVR_RES_OK;
  // Reached when the answer carried neither a response nor a termination code, which a 204 also
  // leads to.
  throw rescode_report_err_unknown(kSrc, __LINE__, c.task);
}

// ---- the frame of the exported calls ----

bool isloopback(std::string_view host) {
  if (host == "localhost") return true;
  char text[64];
  // Leaves room for the terminator that inet_pton needs; a longer host cannot be a dotted IPv4
  // address anyway.
  if (host.size() >= sizeof text) return false;
  std::memcpy(text, host.data(), host.size());
  text[host.size()] = '\0';
  in_addr a{};
  return inet_pton(AF_INET, text, &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

// An access token goes only where it cannot be read on the way, and never
// with bytes that could break the request head.
bool accessallowed(const URI &url, const char *access, bool owntransport) {
  if (!access || !*access) return true;
  // Applies to every transport, including the host's own functions. Tab, carriage return and line
  // feed are all below 0x20 and are refused.
  for (const char *p = access; *p; ++p) {
    const unsigned char ch = static_cast<unsigned char>(*p);
    if (ch < 0x20 || ch == 0x7f) return false;
  }
  // With host functions the scheme is not considered, since the bytes travel over whatever the
  // host provides.
  return owntransport || url.scheme() == "https" || isloopback(url.host());
}

// The URL used for connecting: user information is never sent.
std::string connecturl(const char *address) {
  std::string_view a = address ? address : "";
  const size_t scheme = a.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  const size_t end = std::min(a.find('/', start), a.size());
  // Searches only between the scheme and the first slash, so an "@" in the path is kept. Taking
  // the last one removes user information that itself contains "@": "u@v@host/x" has at = 3 and
  // becomes "host/x".
  const size_t at = a.substr(start, end - start).rfind('@');
  std::string out(a);
  if (at != std::string_view::npos) out.erase(start, at + 1);
  return out;
}

// Where a call connects and what it trusts there.
Connection *connect(kvrtaskt *task, const URI &url, const std::string &address) {
  // For https, certificate text given in the parameters wins over a path, and with neither the
  // system's certificates apply. Any scheme other than http or https is reported as a bad address.
  // The connection belongs to the environment's pool, and runremote hands it back.
  int32_t certtype = KVR::IO::TLS_CERT_SYSTEM;
  std::string_view cert;
  if (url.scheme() == "https") {
    const char *text = kovraparam_getstrvalue(task, KVR_SPAR_REMOTE_TLS_CERT);
    const char *path = kovraparam_getstrvalue(task, KVR_SPAR_REMOTE_TLS_CERT_PATH);
    if (text && *text) {
      certtype = KVR::IO::TLS_CERT_PEM;
      cert = text;
    } else if (path && *path) {
      certtype = KVR::IO::TLS_CERT_FILE;
      cert = path;
    }
  } else if (url.scheme() != "http") {
    throw rescode_report_err_server_address(kSrc, __LINE__, task,
                                            kovrarmt_displayurl(address).c_str());
  }
  return connpool_acquire(task->env->pool, url, certtype, cert);
}

// Host functions: no pooling, no TLS; the URL names the host only.
struct HostTransport {
  void *handle;
  KVRhreadfunc readfunc;
  KVRhwritefunc writefunc;
};

// Check is for calls that name an existing job; None is for those that create one and have no
// token yet.
enum class Token { None, Check };

// Runs op(call) on a connection for address (or over the host's functions)
// and turns what it throws into the call's response code.
template <typename Op>
KVRrescode_enum runremote(kvrtaskt *task, const char *address, const char *access,
                          const HostTransport *host, const char *jobtoken, Token tokencheck,
                          Op op) {
  // Nothing can be reported without a task, so the code is returned directly.
  if (!task) return KVR_RES_ERR_NULL_TASK;
  KVRrescode_enum code = KVR_RES_OK;
  const std::string target = connecturl(address);
  Connection *pooled = nullptr;
  try {
    const URI url(task->sys, target);
    // Both token checks come before connecting, so a refused call sends nothing.
    if (!accessallowed(url, access, host != nullptr))
      throw rescode_report_err_server_access_token(kSrc, __LINE__, task);
    if (tokencheck == Token::Check) checkjobtoken(task, jobtoken);
    if (host) {
      KVR::IO::GenericConnection transport(task->sys, host->handle, host->readfunc,
                                           host->writefunc);
      // transport is declared before conn, which uses it, and therefore outlives it, also when op
      // throws.
      Connection conn(url, &transport);
      Call c{task, &conn, access};
      op(c);
    } else {
      pooled = connect(task, url, target);
      Call c{task, pooled, access};
      op(c);
      connpool_release(task->env->pool, pooled);
      // Cleared so that the release after the handlers does not return the same connection twice.
      // If op throws, pooled is still set and that release takes care of it.
      pooled = nullptr;
    }
  } catch (KVRrescode_enum e) {
    code = e;
  } catch (const KVR::IO::ConnectionAddressError &) {
    code = rescode_report_err_server_address(kSrc, __LINE__, task,
                                             kovrarmt_displayurl(target).c_str());
  } catch (const KVR::IO::ConnectionError &) {
    code = rescode_report_err_server_address(kSrc, __LINE__, task,
                                             kovrarmt_displayurl(target).c_str());
  } catch (const KVR::IO::TLSError &) {
    code = rescode_report_err_server_certificate(kSrc, __LINE__, task);
  } catch (const KVR::IO::TLSCertificateError &) {
    code = rescode_report_err_server_certificate(kSrc, __LINE__, task);
  } catch (const std::bad_alloc &) {
    code = rescode_report_err_space(kSrc, __LINE__, task);
  } catch (...) {
    code = rescode_report_err_unknown(kSrc, __LINE__, task);
  }
  if (pooled) connpool_release(task->env->pool, pooled);
  // Overwrites what readresult may have stored, so after a failure the item holds the code that is
  // returned.
  if (code != KVR_RES_OK) kovrainfo_putiinf(task, KVR_IINF_OPTIMIZE_RESPONSE, code);
  return code;
}

void asyncsubmit(Call &c, char *token) {
  char local[33];
  // The caller may pass a null token; the job still needs one to be started, so a local buffer
  // takes its place. If starting fails after the submit, the caller's buffer keeps the token of
  // the submitted job.
  char *buffer = token ? token : local;
  submit(c, buffer);
  startbackground(c, buffer, false);
}

void poll(Call &c, const char *token, int32_t *respavailable, KVRrescode_enum *resp,
          KVRrescode_enum *trm) {
  // HEAD brings the codes without the solution, so polling leaves the task's solutions alone. With
  // neither code header present the job counts as not finished: available stays 0 and both codes
  // are OK.
  c.conn->beginrequest("/api/solution", Method::HEAD);
  jobtokenheader(c, token);
  accessheader(c);
  const int32_t status = c.conn->readresponse();
  int32_t rescode = 0, trmcode = 0, available = 0;
  if (resp) *resp = KVR_RES_OK;
  if (trm) *trm = KVR_RES_OK;
  if (status != 200 && status != 204) failstatus(c, status);
  for (size_t i = 0; i < c.conn->headercount(); ++i) {
    auto [name, value] = c.conn->header(i);
    int32_t code = 0;
    if (iequals(name, "X-Kovra-Res-Code")) {
      available = 1;
      rescode = codefromname(value, &code) ? code : KVR_RES_ERR_UNKNOWN;
    } else if (iequals(name, "X-Kovra-Trm-Code")) {
      available = 1;
      // An unknown termination name becomes KVR_RES_ERR_UNKNOWN here, whereas readresult maps it
      // to 0.
      trmcode = codefromname(value, &code) ? code : KVR_RES_ERR_UNKNOWN;
    } else if (iequals(name, "X-Kovra-Process-Time")) {
      double t = 0;
      if (processtime(value, &t)) kovrainfo_putdinf(c.task, KVR_DINF_REMOTE_TIME, t);
    }
  }
  drain(c);
  // The outputs are written before the throw, so a failed job shows its code both in resp and as
  // the return value.
  if (respavailable) *respavailable = available;
  if (resp) *resp = static_cast<KVRrescode_enum>(rescode);
  if (trm) *trm = static_cast<KVRrescode_enum>(trmcode);
  if (rescode != 0) throw static_cast<KVRrescode_enum>(rescode);
}

void getresult(Call &c, const char *token, int32_t *respavailable, KVRrescode_enum *resp,
               KVRrescode_enum *trm) {
  if (resp) *resp = KVR_RES_OK;
  if (trm) *trm = KVR_RES_OK;
  c.conn->beginrequest("/api/solution", Method::GET);
  jobtokenheader(c, token);
  accessheader(c);
  c.conn->addheader("Accept", kResultAccept);
  Result r;
  // The job is named by the caller's token, so none is taken from the answer. Solutions are
  // replaced under the rules of readresult.
  readresult(c, r, false);
  if (resp) *resp = static_cast<KVRrescode_enum>(r.resp);
  if (trm) *trm = static_cast<KVRrescode_enum>(r.trm);
  if (r.resp != 0) throw static_cast<KVRrescode_enum>(r.resp);
  if (respavailable) *respavailable = r.respavailable;
}

}  // namespace

// Makes an address fit for a one-line report: user information is removed, then control bytes.
// appendclean keeps tabs and line feeds, so the loop takes those out as well.
std::string kovrarmt_displayurl(std::string_view url) {
  std::string out;
  const std::string cut = connecturl(std::string(url).c_str());
  appendclean(out, cut.data(), cut.size());
  std::string shown;
  for (char ch : out)
    if (ch != '\n' && ch != '\t') shown.push_back(ch);
  return shown;
}

int32_t kovrarmt_isjobtoken(const char *text) {
  if (!text) return 0;
  // A terminator is not a hex digit, so a short string ends the loop there and is not read
  // further. text[32] is looked at only after 32 digits, and a 33rd character makes the token
  // invalid.
  for (int i = 0; i < 32; ++i)
    if (!KVR::IO::HTTP::ishexdigit(static_cast<unsigned char>(text[i]))) return 0;
  return text[32] == '\0';
}

void kovrarmt_setwaits(double stop, double idle) {
  // A running streamsolve loads these values when it needs them, so a change takes effect within
  // the current solve.
  stopwait = stop;
  idlewait = idle;
}

// ---- exported calls ----

KVRrescode_enum KVR_optimizermt(kvrtask_t task, const char *address, const char *accesstoken,
                                KVRrescode_enum *trmcode) {
  return runremote(task, address, accesstoken, nullptr, nullptr, Token::None,
                   [&](Call &c) { optimize(c, trmcode); });
}

// The access token comes before the address here, the reverse of KVR_optimizermt. Both are const
// char *, so the compiler does not notice a swap; the same holds for the other calls that take
// host functions.
KVRrescode_enum KVR_optimizecb(kvrtask_t task, const char *accesstoken, const char *address,
                               void *handle, KVRhreadfunc readfunc, KVRhwritefunc writefunc,
                               KVRrescode_enum *trmcode) {
  const HostTransport host{handle, readfunc, writefunc};
  return runremote(task, address, accesstoken, &host, nullptr, Token::None,
                   [&](Call &c) { optimize(c, trmcode); });
}

KVRrescode_enum KVR_asyncoptimize(kvrtask_t task, const char *address, const char *accesstoken,
                                  char *token) {
  // Done ahead of runremote, so the token is an empty string even when the call ends before
  // submit, for instance on a null task or a refused access token.
  if (token) token[0] = '\0';
  return runremote(task, address, accesstoken, nullptr, nullptr, Token::None,
                   [&](Call &c) { asyncsubmit(c, token); });
}

KVRrescode_enum KVR_asyncoptimizecb(kvrtask_t task, const char *accesstoken, const char *address,
                                    void *handle, KVRhreadfunc readfunc, KVRhwritefunc writefunc,
                                    char *token) {
  if (token) token[0] = '\0';
  const HostTransport host{handle, readfunc, writefunc};
  return runremote(task, address, accesstoken, &host, nullptr, Token::None,
                   [&](Call &c) { asyncsubmit(c, token); });
}

KVRrescode_enum KVR_asyncpoll(kvrtask_t task, const char *address, const char *accesstoken,
                              const char *token, int32_t *respavailable, KVRrescode_enum *resp,
                              KVRrescode_enum *trm) {
  // Cleared before anything can fail, so after an early error the caller does not see an old
  // value.
  if (respavailable) *respavailable = 0;
  return runremote(task, address, accesstoken, nullptr, token, Token::Check,
                   [&](Call &c) { poll(c, token, respavailable, resp, trm); });
}

KVRrescode_enum KVR_asyncpollcb(kvrtask_t task, const char *accesstoken, const char *address,
                                void *handle, KVRhreadfunc readfunc, KVRhwritefunc writefunc,
                                const char *token, int32_t *respavailable, KVRrescode_enum *resp,
                                KVRrescode_enum *trm) {
  if (respavailable) *respavailable = 0;
  const HostTransport host{handle, readfunc, writefunc};
  return runremote(task, address, accesstoken, &host, token, Token::Check,
                   [&](Call &c) { poll(c, token, respavailable, resp, trm); });
}

KVRrescode_enum KVR_asyncgetlog(kvrtask_t task, const char *address, const char *accesstoken,
                                const char *token) {
  // A malformed token is refused before a connection is made; the check inside getlog serves the
  // path from optimize.
  return runremote(task, address, accesstoken, nullptr, token, Token::Check,
                   [&](Call &c) { getlog(c, token); });
}

KVRrescode_enum KVR_asyncgetlogcb(kvrtask_t task, const char *accesstoken, const char *address,
                                  void *handle, KVRhreadfunc readfunc, KVRhwritefunc writefunc,
                                  const char *token) {
  const HostTransport host{handle, readfunc, writefunc};
  return runremote(task, address, accesstoken, &host, token, Token::Check,
                   [&](Call &c) { getlog(c, token); });
}

// Fetches the solution as it stands, without waiting for the job. When the server sends no code
// headers, respavailable stays 0 and resp is OK, so callers need to look at both.
KVRrescode_enum KVR_asyncgetresult(kvrtask_t task, const char *address, const char *accesstoken,
                                   const char *token, int32_t *respavailable,
                                   KVRrescode_enum *resp, KVRrescode_enum *trm) {
  if (respavailable) *respavailable = 0;
  return runremote(task, address, accesstoken, nullptr, token, Token::Check,
                   [&](Call &c) { getresult(c, token, respavailable, resp, trm); });
}

KVRrescode_enum KVR_asyncgetresultcb(kvrtask_t task, const char *accesstoken,
                                     const char *address, void *handle, KVRhreadfunc readfunc,
                                     KVRhwritefunc writefunc, const char *token,
                                     int32_t *respavailable, KVRrescode_enum *resp,
                                     KVRrescode_enum *trm) {
  if (respavailable) *respavailable = 0;
  const HostTransport host{handle, readfunc, writefunc};
  return runremote(task, address, accesstoken, &host, token, Token::Check,
                   [&](Call &c) { getresult(c, token, respavailable, resp, trm); });
}

KVRrescode_enum KVR_asyncstop(kvrtask_t task, const char *address, const char *accesstoken,
                              const char *token) {
  // Returns once the server has answered the stop request; whether the job has ended is learned
  // through KVR_asyncpoll.
  return runremote(task, address, accesstoken, nullptr, token, Token::Check,
                   [&](Call &c) { sendstop(c, token, false); });
}

KVRrescode_enum KVR_asyncstopcb(kvrtask_t task, const char *accesstoken, const char *address,
                                void *handle, KVRhreadfunc readfunc, KVRhwritefunc writefunc,
                                const char *token) {
  // Lives on this frame, which is enough because runremote finishes the whole exchange before it
  // returns.
  const HostTransport host{handle, readfunc, writefunc};
  return runremote(task, address, accesstoken, &host, token, Token::Check,
                   [&](Call &c) { sendstop(c, token, false); });
}
