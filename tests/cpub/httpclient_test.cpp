// The plain-function HTTP client over memory functions and over loopback.
#include "cpub/httpclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "cpub/sockio.h"
#include "loopserver.h"

namespace httpclient_test {

// Stands in for a connection: the client reads prepared answers from in, at marks how far it has
// come, and what it sends gathers in out. Once in is used up, read returns 0, which the client
// takes as the end of input.
struct Wire {
  std::string in;
  size_t at = 0;
  std::string out;
  int closes = 0;
  static uint64_t read(void *h, void *buffer, uint64_t n) {
    auto *w = static_cast<Wire *>(h);
    // at grows by no more than what is left, so it cannot pass the size and the unsigned
    // difference cannot wrap.
    uint64_t k = std::min<uint64_t>(n, w->in.size() - w->at);
    std::memcpy(buffer, w->in.data() + w->at, k);
    w->at += k;
    return k;
  }
  static uint64_t write(void *h, const void *data, uint64_t n) {
    static_cast<Wire *>(h)->out.append(static_cast<const char *>(data), n);
    return n;
  }
  static void close(void *h) { ++static_cast<Wire *>(h)->closes; }
};

// Most tests run a client over a Wire, which needs no network. The client keeps a pointer to the
// Wire, so the Wire has to live until httpclient_free has returned.
class HttpClientTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The limits are set through a free function and outlive a client, so TearDown puts them back
    // for the tests that follow.
    saved = KVR::IO::netlimits();
  }
  void TearDown() override {
    KVR::IO::setnetlimits(saved);
    sysenv_destroy(&sys);
  }

  httpclient *over(Wire *w) {
    return httpclient_create(sys, w, Wire::read, Wire::write, Wire::close, "example.invalid", "8080");
  }
  static std::string body(httpclient_response *r) {
    std::string text;
    char buf[3];
    // A response without a body gives a null stream and so an empty text. The 3-byte buffer makes
    // longer bodies take several reads.
    if (stream *s = httpclient_responsebody(r))
      for (uint64_t k; (k = stream_read(s, buf, sizeof buf)) > 0;) text.append(buf, k);
    return text;
  }
  // Status of the answer to a GET, -1 when it is refused.
  int32_t status(const std::string &answer, std::string *text = nullptr) {
    Wire w;
    w.in = answer;
    httpclient *c = over(&w);
    // Freeing the request completes it and sends it, so this has to come before the answer is
    // read.
    httpclient_freerequest(httpclient_newrequest(c, "GET", "/"));
    httpclient_response *r = httpclient_readresponse(c);
    int32_t s = r ? httpclient_status(r) : -1;
    if (r && text) *text = body(r);
    // r is null for a refused answer, so this call relies on null being accepted.
    httpclient_freeresponse(r);
    httpclient_free(c);
    return s;
  }

  sysenv *sys = nullptr;
  KVR::IO::NetLimits saved;
};

TEST_F(HttpClientTest, ExchangesOverFunctions) {
  Wire w;
  // Four answers stand back to back. Each exchange has to take exactly the bytes of its own
  // answer, or the next status line would be read from the wrong place.
  w.in =
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nX-Pad:   v  \r\n\r\nhello"
      "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n"
      "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";
  httpclient *c = over(&w);
  ASSERT_NE(c, nullptr);

  httpclient_request *q = httpclient_newrequest(c, "POST", "/up");
  EXPECT_EQ(httpclient_addheader(q, "Accept", "text/plain"), 1);
  httpclient_setchunked(q);
  httpclient_setcontentlength(q, 9);  // a framing is chosen already
  stream *b = httpclient_requestbody(q);
  stream_write(b, "payload", 7);
  // Freeing the request ends the chunked body with the zero chunk, so out is compared after this
  // call.
  httpclient_freerequest(q);
  EXPECT_EQ(w.out,
            "POST /up HTTP/1.1\r\nHost: example.invalid:8080\r\nAccept: text/plain\r\n"
            "Transfer-Encoding: chunked\r\n\r\n7\r\npayload\r\n0\r\n\r\n");
  httpclient_response *r = httpclient_readresponse(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(httpclient_status(r), 200);
  // The reason keeps the line ending of the status line.
  EXPECT_STREQ(httpclient_reason(r), "OK\r\n");
  const char *value = "untouched";
  EXPECT_EQ(httpclient_headersfind(httpclient_responseheaders(r), "X-Missing", &value), 0);
  EXPECT_STREQ(value, "untouched");
  EXPECT_EQ(httpclient_headersfind(httpclient_responseheaders(r), "X-Pad", &value), 1);
  EXPECT_STREQ(value, "v");
  // Lookup by name respects case, so x-pad does not find X-Pad.
  EXPECT_EQ(httpclient_headershas(httpclient_responseheaders(r), "x-pad"), 0);
  // Two header lines give a count of 4, that is 2 for each line.
  EXPECT_EQ(httpclient_headerscount(httpclient_responseheaders(r)), 4u);
  httpclient_freeresponse(r);  // drains the unread body

  w.out.clear();
  q = httpclient_newrequest(c, "PUT", "/fixed");
  httpclient_setcontentlength(q, 3);
  stream_write(httpclient_requestbody(q), "abcdef", 6);  // no more than announced
  httpclient_freerequest(q);
  EXPECT_EQ(w.out, "PUT /fixed HTTP/1.1\r\nHost: example.invalid:8080\r\nContent-Length: 3\r\n\r\nabc");
  r = httpclient_readresponse(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(httpclient_status(r), 201);
  // The text joins the chunks abc and de; the chunk sizes and line ends are not part of it.
  EXPECT_EQ(body(r), "abcde");  // the extension is ignored
  httpclient_freeresponse(r);

  // The answer announces 4 bytes that are not sent. A client that waited for them would swallow
  // the HTTP of the next status line.
  httpclient_freerequest(httpclient_newrequest(c, "HEAD", "/"));
  r = httpclient_readresponse(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(httpclient_responsebody(r), nullptr);  // a HEAD answer has no body
  httpclient_freeresponse(r);

  httpclient_freerequest(httpclient_newrequest(c, "GET", "/"));
  r = httpclient_readresponse(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(httpclient_status(r), 204);
  httpclient_freeresponse(r);  // the server asked to close
  EXPECT_EQ(w.closes, 1);
  // The connection was closed with the last response, so no further request can start, and freeing
  // the client must not close it a second time.
  EXPECT_EQ(httpclient_newrequest(c, "GET", "/"), nullptr);
  httpclient_free(c);
  EXPECT_EQ(w.closes, 1);
}

TEST_F(HttpClientTest, AnswerHeads) {
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 100; ++i) many += "X: y\r\n";
  // The rows cover the status range, where 100 and 599 pass but 99 and 600 do not, then the
  // framing headers, malformed lines and oversized heads. Statuses 100 and 204 have no body, even
  // with a Content-Length of 3.
  struct Case {
    std::string answer;
    int32_t status;  // -1: refused
    const char *body;
  } cases[] = {
      {"HTTP/1.1 99 Low\r\n\r\n", -1, ""},
      {"HTTP/1.1 600 High\r\n\r\n", -1, ""},
      {"HTTP/1.1 100 Continue\r\nContent-Length: 3\r\n\r\nabc", 100, ""},
      {"HTTP/1.1 599 Odd\r\nContent-Length: 3\r\n\r\nabc", 599, "abc"},
      {"HTTP/1.0 200 OK\r\n\r\n", -1, ""},
      {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", -1, ""},
      {"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nabc", 200, "abc"},
      {"HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", -1, ""},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", -1, ""},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\nabc", 204, ""},
      {"HTTP/1.1 200 OK\r\nNo colon\r\n\r\n", -1, ""},
      {many + "\r\n", -1, ""},
      {"HTTP/1.1 200 OK\r\nX: " + std::string(70000, 'v') + "\r\n\r\n", -1, ""},
      {"HTTP/1.1 200 OK\r\n", 200, ""},  // the input ends the head
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.answer.substr(0, 80));
    // A refused answer leaves text empty, which is why those rows expect an empty body.
    std::string text;
    EXPECT_EQ(status(k.answer, &text), k.status);
    EXPECT_EQ(text, k.body);
  }
}

TEST_F(HttpClientTest, RefusesTextsThatBreakTheHead) {
  Wire w;
  // The line break in the host would end the Host line early and add a header of its own.
  EXPECT_EQ(httpclient_create(sys, &w, Wire::read, Wire::write, nullptr, "h\r\nX: y", "80"), nullptr);
  EXPECT_EQ(httpclient_create(sys, &w, Wire::read, Wire::write, nullptr, "h", "8 0"), nullptr);
  httpclient *c = over(&w);
  // A space in the path would give the request line an extra field.
  EXPECT_EQ(httpclient_newrequest(c, "GET", "/a b"), nullptr);
  EXPECT_EQ(httpclient_newrequest(c, "GET\r\n", "/"), nullptr);
  httpclient_request *q = httpclient_newrequest(c, "GET", "/");
  // A refused header returns 0 and leaves the request usable; the bytes checked below hold just
  // the accepted one, whose value contains a tab.
  EXPECT_EQ(httpclient_addheader(q, "X", "a\r\nEvil: 1"), 0);
  EXPECT_EQ(httpclient_addheader(q, "X:Y", "a"), 0);
  EXPECT_EQ(httpclient_addheader(q, "X", "a\tb"), 1);
  httpclient_freerequest(q);
  EXPECT_EQ(w.out, "GET / HTTP/1.1\r\nHost: example.invalid:8080\r\nX: a\tb\r\n\r\n");
  httpclient_free(c);
  EXPECT_EQ(w.closes, 1);
}

TEST_F(HttpClientTest, OverLoopback) {
  loopserver::Server server(loopserver::answers({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
  // The port is known only at run time, so it is turned into text for the client, and the expected
  // Host line is built from it too.
  httpclient *c = httpclient_connect(sys, "127.0.0.1", std::to_string(server.port()).c_str());
  ASSERT_NE(c, nullptr);
  httpclient_freerequest(httpclient_newrequest(c, "GET", "/x"));
  httpclient_response *r = httpclient_readresponse(c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(body(r), "ok");
  httpclient_freeresponse(r);
  httpclient_free(c);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "GET /x HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n\r\n");

  // A silent server: the head's time limit ends the wait.
  KVR::IO::setnetlimits({1, 0.5, 0.5});
  // This peer rests for 30 and sends nothing, so an answer can only be given up through the time
  // limit.
  loopserver::Server silent([](loopserver::Peer &peer) { peer.rest(30); });
  c = httpclient_connect(sys, "127.0.0.1", std::to_string(silent.port()).c_str());
  ASSERT_NE(c, nullptr);
  httpclient_freerequest(httpclient_newrequest(c, "GET", "/"));
  double start = sockio_now();
  EXPECT_EQ(httpclient_readresponse(c), nullptr);
  // The bound of 3 leaves room above the limits of 0.5 and 1 for a slow machine, and is still far
  // below the peer's 30.
  EXPECT_LT(sockio_now() - start, 3);
  httpclient_free(c);
}

}  // namespace httpclient_test
