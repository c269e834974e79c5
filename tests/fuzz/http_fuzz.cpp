// Fuzz target of the HTTP clients: the input, after a first byte that sets
// how many bytes each read hands out, is what a server answers. A series of
// GET, POST (chunked and fixed) and HEAD requests reads heads, fixed and
// chunked bodies and goes on to the next request, first through the HTTP
// connection over host functions, then through the callback client.
#include <algorithm>
#include <cstring>

#include "cpub/basichttpclient.h"
#include "cpub/httpclient.h"
#include "fuzzinputs.h"

namespace {

struct Feed {
  const uint8_t *data;
  size_t size;
  size_t at;
  size_t piece;
};

size_t feedread(void *h, void *buffer, size_t n) {
  auto *f = static_cast<Feed *>(h);
  size_t k = std::min({n, f->piece, f->size - f->at});
  std::memcpy(buffer, f->data + f->at, k);
  f->at += k;
  return k;
}

size_t sink(void *, const void *, size_t n) { return n; }

uint64_t feedread64(void *h, void *buffer, uint64_t n) { return feedread(h, buffer, n); }
uint64_t sink64(void *, const void *, uint64_t n) { return n; }

namespace HTTP = KVR::IO::HTTP;

void connection(sysenv *sys, Feed feed) {
  KVR::IO::GenericConnection generic(sys, &feed, feedread, sink);
  HTTP::Connection http(KVR::IO::URI(sys, "http://fuzz.invalid/"), &generic);
  static const HTTP::Method methods[] = {HTTP::Method::GET, HTTP::Method::POST, HTTP::Method::HEAD};
  try {
    for (int i = 0; i < 8; ++i) {
      const HTTP::Method m = methods[i % 3];
      http.beginrequest("/r", m);
      http.addheader("Accept", "*/*");
      if (m == HTTP::Method::POST && i % 2) http.setcontentlength(3);
      if (KVR::IO::AbstractWriter *w = http.beginbody()) w->writeall("abc", 3);
      http.readresponse();
      std::string_view value;
      http.findheader("content-type", &value);
      for (size_t h = 0; h < http.headercount(); ++h) http.header(h);
      if (KVR::IO::AbstractReader *r = http.responsebody()) {
        char buf[13];
        if (i % 2) r->read(buf, sizeof buf);  // then the rest is dropped, or left unread
        if (i % 4 == 0)
          while (r->read(buf, sizeof buf) > 0) {
          }
      }
      if (i % 4 != 3) http.finishresponse();
    }
  } catch (const KVR::IO::Error &) {
  } catch (const KVR::IO::ConnectionReadError &) {
  } catch (const KVR::IO::ConnectionWriteError &) {
  }
}

void client(sysenv *sys, Feed feed) {
  httpclient *c = httpclient_create(sys, &feed, feedread64, sink64, nullptr, "fuzz.invalid", "80");
  static const char *const methods[] = {"GET", "POST", "HEAD"};
  for (int i = 0; c && i < 8; ++i) {
    httpclient_request *q = httpclient_newrequest(c, methods[i % 3], "/r");
    if (!q) break;
    if (i % 3 == 1) {
      httpclient_setchunked(q);
      stream_write(httpclient_requestbody(q), "abc", 3);
    }
    httpclient_freerequest(q);
    httpclient_response *r = httpclient_readresponse(c);
    if (!r) break;
    const char *value;
    httpclient_headersfind(httpclient_responseheaders(r), "Content-Type", &value);
    if (stream *b = httpclient_responsebody(r)) {
      char buf[13];
      if (i % 2) stream_read(b, buf, sizeof buf);
    }
    httpclient_freeresponse(r);
  }
  httpclient_free(c);
}

}  // namespace

int kovrafuzz_http(const uint8_t *data, size_t size) {
  static sysenv *sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
  if (!sys || size == 0) return 0;
  const size_t piece = data[0] % 8 ? data[0] % 8 : SIZE_MAX;
  const Feed feed{data + 1, size - 1, 0, piece};
  connection(sys, feed);
  client(sys, feed);
  return 0;
}

#ifdef KOVRA_FUZZ_TARGET
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  return kovrafuzz_http(data, size);
}
#endif
