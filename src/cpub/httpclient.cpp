/*
 * Sends HTTP/1.1 requests over a byte transport and reads the answers, the transport being either
 * the caller's functions or a TCP socket opened here. A request collects headers, sends its head
 * once, and gets a body stream over the client's output that adds fixed-length or chunked framing.
 * Ending the request flushes that stream and closes the framing; the answer's head is then read
 * into the client's line buffer, and another body stream removes its framing. Both directions
 * share one connection, so each message must be finished before the next. Requests and answers
 * point at their client, which must outlive them.
 */
#include "cpub/httpclient.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cpub/containers.h"
#include "cpub/sockio.h"
#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/httpclient";

// Bounds of an answer head: its bytes and its lines (status line and headers).
static constexpr uint64_t kHeadBytes = 65536;
// The status line counts as one, so 99 headers pass: the counter in readhead starts at 1 and a
// header line met at 100 fails.
static constexpr int kHeadLines = 100;

// ---- small text helpers ----

// Texts that go into the head: visible characters only (no control byte,
// no blank), or for a header value no control byte but tab.
static bool visible(const char *s) {
  // An empty text passes, so a caller that needs at least one character tests for that itself, as
  // httpclient_newrequest does for the method.
  if (!s) return false;
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) <= 0x20 || static_cast<unsigned char>(*s) >= 0x7f) return false;
  return true;
}

// CR and LF are control bytes and so refused, which keeps a value from starting a new line in the
// head.
static bool fieldvalue(const char *s) {
  if (!s) return false;
  for (; *s; ++s) {
    // Without the cast, a byte such as 0xC3 would be negative where char is signed and be refused
    // as below 0x20; as 195 it passes.
    auto c = static_cast<unsigned char>(*s);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  }
  return true;
}

// True when text starts with prefix, letters compared without case.
static bool startswith(const char *text, const char *prefix) {
  // A text shorter than the prefix stops the loop at its NUL, which differs from the prefix's
  // character, so nothing beyond its end is read.
  for (; *prefix; ++text, ++prefix) {
    int a = static_cast<unsigned char>(*text), b = static_cast<unsigned char>(*prefix);
    if (a >= 'A' && a <= 'Z') a += 32;
    if (b >= 'A' && b <= 'Z') b += 32;
    if (a != b) return false;
  }
  return true;
}

// ---- header lists ----

int32_t httpclient_headersinit(httpclient_headers *list, sysenv *sys) {
  // Overwrites both pointers, so the list must not own arrays yet. On failure neither array is
  // kept and both pointers are null.
  list->offsets = ioutils_arrcreate_i32(sys, 20);
  list->bytes = ioutils_arrcreate_i8(sys, 1024, kSrc, __LINE__);
  if (list->offsets && list->bytes) return 1;
  httpclient_headersfree(list);
  return 0;
}

// Stores both texts back to back, each with its own NUL, and then their offsets. In an empty list,
// Accept with the value text puts 0 and 7 into offsets and fills 12 bytes, so the next header
// starts at 12. The given lengths count, so readhead can pass pieces of a line without a NUL.
int32_t httpclient_headersadd(httpclient_headers *list, const char *name, uint64_t namelength,
                              const char *value, uint64_t valuelength) {
  const uint64_t at = ioutils_arrcount_i8(list->bytes);
  // Offsets are int32, so a header that would take the byte count past INT32_MAX is refused before
  // anything is appended. The 2 stands for both NULs.
  if (at + namelength + valuelength + 2 > INT32_MAX) return 0;
  const uint8_t nul = 0;
  const auto start = static_cast<int32_t>(at);
  if (!ioutils_arrappend_i8(list->bytes, namelength, reinterpret_cast<const uint8_t *>(name)) ||
      !ioutils_arrappend_i8(list->bytes, 1, &nul) ||
      !ioutils_arrappend_i8(list->bytes, valuelength, reinterpret_cast<const uint8_t *>(value)) ||
      !ioutils_arrappend_i8(list->bytes, 1, &nul) || !ioutils_arrpush_i32(list->offsets, start) ||
      !ioutils_arrpush_i32(list->offsets, start + static_cast<int32_t>(namelength) + 1)) {
    // Leave the list as it was.
    ioutils_arrresize_i8(list->bytes, at);
    // If the name's offset went in and the value's did not, the count is odd: 7 becomes 6 and the
    // half entry is gone. An even count stays as it is.
    ioutils_arrresize_i32(list->offsets, ioutils_arrcount_i32(list->offsets) & ~uint64_t(1));
    return 0;
  }
  return 1;
}

int32_t httpclient_headersaddz(httpclient_headers *list, const char *name, const char *value) {
  return httpclient_headersadd(list, name, std::strlen(name), value, std::strlen(value));
}

void httpclient_headersclear(httpclient_headers *list) {
  ioutils_arrclear_i32(list->offsets);
  ioutils_arrclear_i8(list->bytes);
}

void httpclient_headersfree(httpclient_headers *list) {
  ioutils_arrdestroy_i32(list->offsets);
  ioutils_arrdestroy_i8(list->bytes);
  list->offsets = list->bytes = nullptr;
}

uint64_t httpclient_headerscount(const httpclient_headers *list) {
  return ioutils_arrcount_i32(list->offsets);
}

// The index counts headers while the array counts texts: with 6 offsets, i may be 0 to 2, and
// header 2 has its name at offsets[4] and its value at offsets[5]. The returned pointers lead into
// the list's own bytes, so use them only until the list is changed or freed.
int32_t httpclient_headersget(const httpclient_headers *list, uint64_t i, const char **name,
                              const char **value) {
  if (i >= httpclient_headerscount(list) / 2) return 0;
  const char *bytes = static_cast<const char *>(list->bytes->data);
  const int32_t *offsets = static_cast<const int32_t *>(list->offsets->data);
  if (name) *name = bytes + offsets[2 * i];
  if (value) *value = bytes + offsets[2 * i + 1];
  return 1;
}

int32_t httpclient_headershas(const httpclient_headers *list, const char *name) {
  return httpclient_headersfind(list, name, nullptr);
}

int32_t httpclient_headersfind(const httpclient_headers *list, const char *name, const char **value) {
  const char *n, *v;
  for (uint64_t i = 0; httpclient_headersget(list, i, &n, &v); ++i) {
    if (std::strcmp(n, name) == 0) {
      if (value) *value = v;
      return 1;
    }
  }
  return 0;
}

// ---- the client's own socket ----

struct httpclient_socket {
  sysenv *sys;
  int32_t fd;
  double deadline;  // of the receives while a head is read, else 0
};

// A failed or timed-out receive is the end of the input.
static uint64_t tcpread(void *handle, void *buffer, uint64_t n) {
  auto *s = static_cast<httpclient_socket *>(handle);
  // The deadline holds the head's time limit only while httpclient_readresponse reads a head; body
  // reads pass 0 beside the idle limit.
  int64_t r = sockio_recv(s->fd, buffer, n, s->deadline, KVR::IO::netlimits().idle);
  // A negative result must not reach the cast, where -1 would turn into a huge byte count.
  return r < 0 ? 0 : static_cast<uint64_t>(r);
}

// All bytes, or as many as went before a failure.
static uint64_t tcpwrite(void *handle, const void *data, uint64_t n) {
  auto *s = static_cast<httpclient_socket *>(handle);
  auto *p = static_cast<const char *>(data);
  uint64_t done = 0;
  // One send may take only part of the data: if 600 of 1000 bytes went, the next turn offers 400
  // from p + 600. A result of 0 also ends the loop, which could otherwise spin without progress.
  while (done < n) {
    int64_t r = sockio_send(s->fd, p + done, n - done, KVR::IO::netlimits().idle);
    if (r <= 0) break;
    done += static_cast<uint64_t>(r);
  }
  return done;
}

// Frees the record behind the handle too, so neither c->handle nor c->socket may be used
// afterwards; httpclient_disconnect clears both.
static void tcpclose(void *handle) {
  auto *s = static_cast<httpclient_socket *>(handle);
  if (s->fd >= 0) close(s->fd);
  sysenv_free(s->sys, kSrc, __LINE__, s);
}

// ---- client ----

httpclient *httpclient_create(sysenv *sys, void *handle, stream_readfn read, stream_writefn write,
                              httpclient_closefn close, const char *host, const char *service) {
  if (!sys || !visible(host) || !visible(service)) return nullptr;
  // The record starts zeroed, so when a later allocation fails, httpclient_free finds null in
  // whatever was not made.
  auto *c = sysenv_callocn<httpclient>(sys, kSrc, __LINE__, 1);
  if (!c) return nullptr;
  c->sys = sys;
  c->handle = handle;
  c->read = read;
  c->write = write;
  c->close = close;
  c->linecapacity = 512;
  c->line = sysenv_allocn<char>(sys, kSrc, __LINE__, c->linecapacity);
  c->host = sysenv_strdup(sys, kSrc, __LINE__, host);
  c->service = sysenv_strdup(sys, kSrc, __LINE__, service);
  c->input = stream_create(sys, 1024, handle, read, nullptr);
  c->output = stream_create(sys, 1024, handle, nullptr, write);
  if (!c->line || !c->host || !c->service || !c->input || !c->output) {
    c->close = nullptr;  // the handle stays the caller's
    httpclient_free(c);
    return nullptr;
  }
  return c;
}

httpclient *httpclient_connect(sysenv *sys, const char *host, const char *service) {
  if (!sys || !host || !service) return nullptr;
  int32_t fd = sockio_dial(host, service, sockio_deadline(KVR::IO::netlimits().connect));
  if (fd < 0) return nullptr;
  auto *s = sysenv_allocn<httpclient_socket>(sys, kSrc, __LINE__, 1);
  if (!s) {
    close(fd);
    return nullptr;
  }
  *s = httpclient_socket{sys, fd, 0};
  httpclient *c = httpclient_create(sys, s, tcpread, tcpwrite, tcpclose, host, service);
  if (!c) {
    // A failed httpclient_create leaves the handle open, so the descriptor and its record are
    // released here, exactly once.
    tcpclose(s);
    return nullptr;
  }
  // Only a client with its own socket gets this pointer, and only then can httpclient_readresponse
  // put a time limit on the head.
  c->socket = s;
  return c;
}

// The streams go first because they work through the handle that close ends. Their null pointers
// then mark the client as disconnected: new requests and answers are refused, and a second call
// returns before it could close the handle again.
void httpclient_disconnect(httpclient *c) {
  if (!c || (!c->input && !c->output)) return;
  stream_destroy(c->input);
  stream_destroy(c->output);
  c->input = c->output = nullptr;
  if (c->close) c->close(c->handle);
  c->handle = nullptr;
  c->socket = nullptr;
}

void httpclient_free(httpclient *c) {
  if (!c) return;
  httpclient_disconnect(c);
  sysenv_free(c->sys, kSrc, __LINE__, c->line);
  sysenv_free(c->sys, kSrc, __LINE__, c->host);
  sysenv_free(c->sys, kSrc, __LINE__, c->service);
  sysenv_free(c->sys, kSrc, __LINE__, c);
}

// Lines end with LF or with the input; the buffer doubles up to the head limit.
static uint64_t readheadline(httpclient *c) {
  // The result is the length with the LF included, 0 when the input has ended, and UINT64_MAX when
  // the line is too long or memory is short.
  uint64_t k = 0;
  for (;;) {
    // One place stays free for the NUL: a 512-byte buffer grows once 511 characters are in it. At
    // 65536 bytes it grows no more, so the longest line is 65535 bytes.
    if (k + 1 >= c->linecapacity) {
      if (c->linecapacity >= kHeadBytes) return UINT64_MAX;
      auto *grown = static_cast<char *>(sysenv_realloc(c->sys, kSrc, __LINE__, c->line, 2 * c->linecapacity));
      if (!grown) return UINT64_MAX;
      // c->line changes only after the larger buffer exists, so after a failure the client still
      // owns the old one. Growth can move the text, so pointers into an earlier line must not be
      // kept across a read.
      c->line = grown;
      c->linecapacity *= 2;
    }
    int32_t ch = stream_getc(c->input);
    if (ch < 0) break;
    c->line[k++] = static_cast<char>(ch);
    if (ch == '\n') break;
  }
  c->line[k] = 0;
  return k;
}

// At the end of the input the result is an empty text, not null. It is the client's own buffer,
// which the next line or head overwrites.
char *httpclient_readline(httpclient *c) {
  if (!c || !c->input) return nullptr;
  return readheadline(c) == UINT64_MAX ? nullptr : c->line;
}

// ---- requests ----

httpclient_request *httpclient_newrequest(httpclient *c, const char *method, const char *path) {
  if (!c || !c->output || !visible(method) || !*method || !visible(path)) return nullptr;
  auto *r = sysenv_callocn<httpclient_request>(c->sys, kSrc, __LINE__, 1);
  if (!r) return nullptr;
  r->client = c;
  r->method = sysenv_strdup(c->sys, kSrc, __LINE__, method);
  r->path = sysenv_strdup(c->sys, kSrc, __LINE__, path);
  if (!r->method || !r->path || !httpclient_headersinit(&r->headers, c->sys)) {
    sysenv_free(c->sys, kSrc, __LINE__, r->method);
    sysenv_free(c->sys, kSrc, __LINE__, r->path);
    sysenv_free(c->sys, kSrc, __LINE__, r);
    return nullptr;
  }
  return r;
}

// Headers are taken only until the head is written. A colon in the name would shift the split
// between name and value. A Content-Length added here is mere text: framing stays unset and no
// body stream is made, which takes httpclient_setcontentlength.
int32_t httpclient_addheader(httpclient_request *r, const char *name, const char *value) {
  if (!r || r->headwritten || !visible(name) || !*name || std::strchr(name, ':') || !fieldvalue(value))
    return 0;
  return httpclient_headersaddz(&r->headers, name, value);
}

// The first framing chosen stays: later calls of this function or of httpclient_setchunked do
// nothing.
void httpclient_setcontentlength(httpclient_request *r, int64_t n) {
  if (!r || r->framing || r->headwritten || n < 0) return;
  char digits[24];
  std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(n));
  if (!httpclient_headersaddz(&r->headers, "Content-Length", digits)) return;
  // Set only once the header is in the list, so the body is never framed by a length the head does
  // not announce.
  r->framing = HTTPCLIENT_FIXED;
  r->length = n;
}

void httpclient_setchunked(httpclient_request *r) {
  if (!r || r->framing || r->headwritten) return;
  if (httpclient_headersaddz(&r->headers, "Transfer-Encoding", "chunked")) r->framing = HTTPCLIENT_CHUNKED;
}

struct fixedout {
  sysenv *sys;
  stream *out;
  int64_t remaining;
};

static uint64_t fixedwrite(void *state, const void *data, uint64_t n) {
  auto *f = static_cast<fixedout *>(state);
  // Bytes beyond the announced length are not sent: with 10 remaining and 16 offered, 10 go out
  // and the result is 10, a short write for the stream above.
  uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(f->remaining));
  uint64_t w = k ? stream_write(f->out, data, k) : 0;
  f->remaining -= static_cast<int64_t>(w);
  return w;
}

static void fixedclose(void *state) {
  auto *f = static_cast<fixedout *>(state);
  stream_flush(f->out);
  sysenv_free(f->sys, kSrc, __LINE__, f);
}

struct chunkedout {
  sysenv *sys;
  stream *out;
  // Set by the first write that fails; from then on chunkedwrite returns 0, so no further data
  // chunk follows a broken one.
  int32_t failed;
};

static uint64_t chunkedwrite(void *state, const void *data, uint64_t n) {
  auto *c = static_cast<chunkedout *>(state);
  // An empty write must send nothing, because a chunk of size 0 means the end of the body.
  if (n == 0 || c->failed) return 0;
  char head[24];
  // Chunk sizes are hexadecimal: 512 bytes go out as 200 and CR LF, then the data, then another CR
  // LF.
  int k = std::snprintf(head, sizeof head, "%llx\r\n", static_cast<unsigned long long>(n));
  if (stream_write(c->out, head, k) != static_cast<uint64_t>(k) || stream_write(c->out, data, n) != n ||
      stream_write(c->out, "\r\n", 2) != 2 || stream_flush(c->out) != 0) {
    c->failed = 1;
    return 0;
  }
  return n;
}

static void chunkedclose(void *state) {
  auto *c = static_cast<chunkedout *>(state);
  if (stream_iswriter(c->out)) {
    stream_write(c->out, "0\r\n\r\n", 5);
    stream_flush(c->out);
  }
  sysenv_free(c->sys, kSrc, __LINE__, c);
}

void httpclient_writehead(httpclient_request *r) {
  if (!r || r->headwritten) return;
  // Set before any output, so the head is tried at most once, and from here on headers and framing
  // can no longer change.
  r->headwritten = 1;
  httpclient *c = r->client;
  stream *out = c->output;
  if (!out) return;
  auto put = [out](const char *text) { stream_write(out, text, std::strlen(text)); };
  put(r->method);
  put(" ");
  put(r->path);
  put(" HTTP/1.1\r\nHost: ");
  put(c->host);
  put(":");
  put(c->service);
  put("\r\n");
  const char *name, *value;
  for (uint64_t i = 0; httpclient_headersget(&r->headers, i, &name, &value); ++i) {
    put(name);
    put(": ");
    put(value);
    put("\r\n");
  }
  put("\r\n");
  // For a request without a body this flush is what sends it, since httpclient_endrequest does not
  // flush the client's output itself.
  stream_flush(out);

  if (r->framing == HTTPCLIENT_FIXED) {
    auto *f = sysenv_allocn<fixedout>(c->sys, kSrc, __LINE__, 1);
    if (!f) return;
    *f = fixedout{c->sys, out, r->length};
    // Two buffers are stacked: what is written to this 512-byte stream passes through fixedwrite
    // into the client's own output stream. The chunked case is built the same way.
    r->body = stream_create(c->sys, 512, f, nullptr, fixedwrite);
    r->bodystate = f;
    r->bodyclose = fixedclose;
  } else if (r->framing == HTTPCLIENT_CHUNKED) {
    auto *k = sysenv_allocn<chunkedout>(c->sys, kSrc, __LINE__, 1);
    if (!k) return;
    *k = chunkedout{c->sys, out, 0};
    r->body = stream_create(c->sys, 512, k, nullptr, chunkedwrite);
    r->bodystate = k;
    r->bodyclose = chunkedclose;
  }
  if (!r->body && r->bodyclose) {  // out of memory: no body can be written
    // Besides freeing the state, chunkedclose still sends the final chunk, so a chunked request
    // ends with an empty body.
    r->bodyclose(r->bodystate);
    r->bodyclose = nullptr;
    r->bodystate = nullptr;
  }
}

// Asking for the body sends the head, so headers and framing must be complete before this call.
stream *httpclient_requestbody(httpclient_request *r) {
  if (!r) return nullptr;
  httpclient_writehead(r);
  return r->body;
}

void httpclient_endrequest(httpclient_request *r) {
  if (!r || r->ended) return;
  httpclient_writehead(r);
  httpclient_headersfree(&r->headers);
  if (r->body) {
    // What is still buffered must pass through the framing before bodyclose runs below, which
    // sends the final chunk and frees the state the stream writes through.
    stream_flush(r->body);
    stream_destroy(r->body);
    r->body = nullptr;
  }
  // Kept for readhead: an answer to HEAD may announce a length although no body follows.
  r->client->head = std::strcmp(r->method, "HEAD") == 0;
  if (r->bodyclose) r->bodyclose(r->bodystate);
  r->bodyclose = nullptr;
  r->bodystate = nullptr;
  r->ended = 1;
}

void httpclient_freerequest(httpclient_request *r) {
  if (!r) return;
  // A request that was never ended is sent now, so freeing it is no way to drop it silently.
  httpclient_endrequest(r);
  sysenv *sys = r->client->sys;
  sysenv_free(sys, kSrc, __LINE__, r->method);
  sysenv_free(sys, kSrc, __LINE__, r->path);
  sysenv_free(sys, kSrc, __LINE__, r);
}

// ---- answers ----

struct fixedin {
  // Must stay the first field, here and in chunkedin, because freestate takes the sysenv from the
  // start of either state.
  sysenv *sys;
  stream *in;
  int64_t remaining;
};

static uint64_t fixedread(void *state, void *buffer, uint64_t n) {
  auto *f = static_cast<fixedin *>(state);
  // Asking for no more than the body has left keeps the next answer's bytes in the client's input.
  // With 100 remaining and room for 512, 100 are read, and the next call gives 0, the end.
  uint64_t k = std::min<uint64_t>(n, static_cast<uint64_t>(f->remaining));
  uint64_t got = k ? stream_read(f->in, buffer, k) : 0;
  f->remaining -= static_cast<int64_t>(got);
  return got;
}

struct chunkedin {
  sysenv *sys;
  stream *in;
  int64_t remaining;  // of the current chunk
  int32_t ended;
};

// Reads the rest of a size line after its first 30 characters, and the line
// that ends a chunk.
static void skipline(stream *in) {
  for (int32_t ch; (ch = stream_getc(in)) >= 0 && ch != '\n';) {
  }
}

static uint64_t chunkedread(void *state, void *buffer, uint64_t n) {
  auto *c = static_cast<chunkedin *>(state);
  auto *out = static_cast<char *>(buffer);
  uint64_t total = 0;
  // One call can cross several chunks; it returns when the buffer is full or the body has ended.
  while (total < n && !c->ended) {
    if (c->remaining == 0) {
      char line[32];
      uint64_t k = stream_gets(c->in, line, 31);
      // Without an LF at its end, the size line was longer than the buffer; its rest must go, or
      // it would be taken for chunk data.
      if (k > 0 && line[k - 1] != '\n') skipline(c->in);
      char *end;
      long size = std::strtol(line, &end, 16);  // an extension after the digits is ignored
      // A size of 1a gives 26. A line without digits, a negative size or one of INT32_MAX and
      // above ends the body, and the bytes gathered so far are still returned.
      if (end == line || size < 0 || size >= INT32_MAX) {
        c->ended = 1;
        break;
      }
      if (size == 0) {
        // Takes the blank line after the size 0, so that the next answer starts at its status
        // line.
        if (stream_getc(c->in) == '\r') stream_getc(c->in);
        c->ended = 1;
        break;
      }
      c->remaining = size;
    }
    uint64_t got = stream_read(c->in, out + total, std::min<uint64_t>(n - total, c->remaining));
    if (got == 0) {
      c->ended = 1;
      break;
    }
    total += got;
    c->remaining -= static_cast<int64_t>(got);
    // The line end after the data is not part of the chunk's size; taking it now lets the next
    // turn start at a size line.
    if (c->remaining == 0) skipline(c->in);
  }
  return total;
}

static void freestate(void *state) {
  // Both body states start with their sysenv.
  sysenv *sys = *static_cast<sysenv **>(state);
  sysenv_free(sys, kSrc, __LINE__, state);
}

// The stream is destroyed before the state its read function uses. This also serves half-built
// answers from readhead, whose body and bodyclose may still be null.
static void releaseresponse(httpclient_response *r) {
  httpclient_headersfree(&r->headers);
  stream_destroy(r->body);
  if (r->bodyclose) r->bodyclose(r->bodystate);
  sysenv_free(r->client->sys, kSrc, __LINE__, r);
}

// Reads the head; null on any fault.
static httpclient_response *readhead(httpclient *c) {
  auto *r = sysenv_callocn<httpclient_response>(c->sys, kSrc, __LINE__, 1);
  if (!r) return nullptr;
  r->client = c;
  if (!httpclient_headersinit(&r->headers, c->sys)) {
    sysenv_free(c->sys, kSrc, __LINE__, r);
    return nullptr;
  }
  auto fail = [r] {
    releaseresponse(r);
    return nullptr;
  };

  uint64_t k = readheadline(c);
  uint64_t headbytes = k;
  // Only HTTP/1.1 with its blank is accepted; an HTTP/1.0 answer fails, and so does an input that
  // ended before the status line.
  if (k == UINT64_MAX || std::strncmp(c->line, "HTTP/1.1 ", 9) != 0) return fail();
  const char *p = c->line;
  while (*p && *p != ' ') ++p;
  while (*p == ' ') ++p;
  char *end;
  long status = std::strtol(p, &end, 10);
  if (end == p || status < 100 || status > 599) return fail();
  r->status = static_cast<int32_t>(status);
  p = end;
  while (*p && *p != ' ' && *p != '\r' && *p != '\n') ++p;
  while (*p == ' ') ++p;
  std::snprintf(r->reason, sizeof r->reason, "%s", p);

  for (int lines = 1;; ++lines) {
    k = readheadline(c);
    // UINT64_MAX is tested before it could wrap the sum. Adding up the lines makes many short ones
    // meet the same limit of 65536 bytes as a few long ones.
    if (k == UINT64_MAX || (headbytes += k) > kHeadBytes) return fail();
    const char *line = c->line;
    if (k == 0 || std::strcmp(line, "\n") == 0 || std::strcmp(line, "\r\n") == 0) break;
    if (lines >= kHeadLines) return fail();
    const char *colon = static_cast<const char *>(std::memchr(line, ':', k));
    if (!colon) return fail();
    const char *value = colon + 1;
    while (*value == ' ') ++value;
    const char *vend = value;
    while (*vend && *vend != '\r' && *vend != '\n') ++vend;
    while (vend > value && vend[-1] == ' ') --vend;
    if (!httpclient_headersadd(&r->headers, line, colon - line, value, vend - value)) return fail();
    // The value as stored (just added, so the last entry).
    const char *v = "";
    httpclient_headersget(&r->headers, httpclient_headerscount(&r->headers) / 2 - 1, nullptr, &v);
    // One framing header is allowed: a second Content-Length, a second Transfer-Encoding or one of
    // each fails the answer, since its end would be in doubt.
    const int32_t framed = r->flags & (HTTPCLIENT_LENGTH | HTTPCLIENT_ANSWERCHUNKED);
    if (startswith(line, "Content-Length:")) {
      // strtoll reports a number that is too large through errno but never resets it, so an old
      // ERANGE has to be cleared first.
      errno = 0;
      long long n = std::strtoll(v, &end, 10);
      if (framed || end == v || n < 0 || errno == ERANGE) return fail();
      r->flags |= HTTPCLIENT_LENGTH;
      r->length = n;
    } else if (startswith(line, "Transfer-Encoding:")) {
      // A value that does not start with chunked, gzip for instance, fails the answer, as no other
      // coding is decoded here.
      if (framed || !startswith(v, "chunked")) return fail();
      r->flags |= HTTPCLIENT_ANSWERCHUNKED;
    } else if (startswith(line, "Connection:") && startswith(v, "close")) {
      r->flags |= HTTPCLIENT_CLOSE;
    }
  }

  // Answers to HEAD, and 1xx, 204 and 304 answers, end with their head.
  if (c->head || r->status < 200 || r->status == 204 || r->status == 304) return r;
  if (r->length > 0) {
    auto *f = sysenv_allocn<fixedin>(c->sys, kSrc, __LINE__, 1);
    if (!f) return fail();
    *f = fixedin{c->sys, c->input, r->length};
    // The state is attached before the stream is created, so that fail frees it when the stream
    // cannot be made.
    r->bodystate = f;
    r->bodyclose = freestate;
    r->body = stream_create(c->sys, 512, f, fixedread, nullptr);
  } else if (r->flags & HTTPCLIENT_ANSWERCHUNKED) {
    auto *h = sysenv_allocn<chunkedin>(c->sys, kSrc, __LINE__, 1);
    if (!h) return fail();
    *h = chunkedin{c->sys, c->input, 0, 0};
    r->bodystate = h;
    r->bodyclose = freestate;
    r->body = stream_create(c->sys, 512, h, chunkedread, nullptr);
  } else {
    return r;
  }
  return r->body ? r : fail();
}

httpclient_response *httpclient_readresponse(httpclient *c) {
  if (!c || !c->input) return nullptr;
  // The head as a whole has one time limit.
  if (c->socket) c->socket->deadline = sockio_deadline(KVR::IO::netlimits().head);
  httpclient_response *r = readhead(c);
  // Reset after success and failure alike, because body reads use the same socket record and must
  // not run into the head's limit.
  if (c->socket) c->socket->deadline = 0;
  return r;
}

int32_t httpclient_status(const httpclient_response *r) { return r ? r->status : 0; }
const char *httpclient_reason(const httpclient_response *r) { return r ? r->reason : nullptr; }
httpclient_headers *httpclient_responseheaders(httpclient_response *r) { return r ? &r->headers : nullptr; }
stream *httpclient_responsebody(httpclient_response *r) { return r ? r->body : nullptr; }

void httpclient_freeresponse(httpclient_response *r) {
  if (!r) return;
  httpclient *c = r->client;
  // Copied now, as is the client pointer, because releaseresponse frees the record before they are
  // used.
  const bool close = r->flags & HTTPCLIENT_CLOSE;
  if (!close && r->body) {
    // Reading to the end leaves the input at the next status line, so the connection can serve
    // another request.
    while (stream_skip(r->body, 512) > 0) {
    }
  }
  releaseresponse(r);
  if (close) httpclient_disconnect(c);
}
