// HTTP/1.1 connection and body streams: request heads and chunked bodies on
// the wire, a table of answers read through host functions in any piece
// size, the order of calls, and exchanges with the loopback server.
#include "cpub/basichttpclient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "loopserver.h"

namespace basichttpclient_test {

namespace IO = KVR::IO;
namespace HTTP = KVR::IO::HTTP;
using HTTP::Method;
using HTTP::State;

// Host functions over memory: the answer handed out, and what was written,
// in pieces of at most the given sizes.
struct Wire {
  std::string in;
  size_t at = 0;
  size_t readpiece = SIZE_MAX;
  std::string out;
  size_t writepiece = SIZE_MAX;

  static size_t read(void *h, void *buffer, size_t n) {
    auto *w = static_cast<Wire *>(h);
    size_t k = std::min({n, w->readpiece, w->in.size() - w->at});
    std::memcpy(buffer, w->in.data() + w->at, k);
    w->at += k;
    return k;
  }
  static size_t write(void *h, const void *data, size_t n) {
    auto *w = static_cast<Wire *>(h);
    size_t k = std::min(n, w->writepiece);
    w->out.append(static_cast<const char *>(data), k);
    return k;
  }
};

class HttpTest : public testing::Test {
 protected:
  void SetUp() override { sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr); }
  void TearDown() override { sysenv_destroy(&sys); }

  // A connection over the wire; the URL only names the Host.
  struct Over {
    Over(sysenv *sys, Wire *wire, const char *url = "http://example.invalid:8080/ignored")
        : generic(sys, wire, Wire::read, Wire::write), http(IO::URI(sys, url), &generic) {}
    IO::GenericConnection generic;
    HTTP::Connection http;
  };

  static std::string readall(IO::AbstractReader *r) {
    std::string text;
    char buf[7];  // small pieces cross chunk boundaries
    for (uint64_t k; (k = r->read(buf, sizeof buf)) > 0;) text.append(buf, k);
    return text;
  }

  sysenv *sys = nullptr;
};

TEST_F(HttpTest, RequestHeadsAreExact) {
  Wire wire;
  {
    Over c(sys, &wire);
    EXPECT_TRUE(c.http.isidle());
    c.http.beginrequest("/api/break", Method::GET);
    EXPECT_FALSE(c.http.isidle());
    c.http.endheaders();
    EXPECT_EQ(wire.out, "GET /api/break HTTP/1.1\r\nHost: example.invalid\r\n\r\n");
    EXPECT_EQ(c.http.getstate(), State::RequestEnded);
  }
  struct Case {
    Method method;
    int64_t length;  // -1: none announced
    const char *body;
    const char *wire;
  } cases[] = {
      {Method::POST, -1, "abc",
       "POST /p HTTP/1.1\r\nHost: example.invalid\r\nX-A: 1\r\nAccept: text/plain\r\n"
       "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
      {Method::POST, 0, "",
       "POST /p HTTP/1.1\r\nHost: example.invalid\r\nX-A: 1\r\nAccept: text/plain\r\nContent-Length: 0\r\n\r\n"},
      {Method::POST, 3, "xyz",
       "POST /p HTTP/1.1\r\nHost: example.invalid\r\nX-A: 1\r\nAccept: text/plain\r\nContent-Length: 3\r\n\r\nxyz"},
      {Method::HEAD, -1, nullptr, "HEAD /p HTTP/1.1\r\nHost: example.invalid\r\nX-A: 1\r\nAccept: text/plain\r\n\r\n"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.wire);
    Wire w;
    Over c(sys, &w);
    c.http.beginrequest("/p", k.method);
    c.http.addheader("X-A", "1");
    c.http.addheader("Accept", "text/plain");
    if (k.length >= 0) c.http.setcontentlength(k.length);
    IO::AbstractWriter *body = c.http.beginbody();
    ASSERT_EQ(body != nullptr, k.body != nullptr);
    if (body) {
      EXPECT_EQ(body->writeall(k.body, std::strlen(k.body)), std::strlen(k.body));
    }
    c.http.endrequest();
    EXPECT_EQ(w.out, k.wire);
  }
}

TEST_F(HttpTest, ChunkWriterFramesEachWrite) {
  Wire wire;
  Over c(sys, &wire);
  c.http.beginrequest("/", Method::POST);
  IO::AbstractWriter *body = c.http.beginbody();
  wire.out.clear();
  EXPECT_EQ(body->write("abcdefghijklmnopqrstuvwxyz", 26), 26u);
  EXPECT_EQ(body->write("", 0), 0u);  // no chunk, and above all no last chunk
  EXPECT_FALSE(body->failed);
  EXPECT_EQ(body->write("xyz", 3), 3u);
  c.http.endrequest();
  EXPECT_EQ(wire.out, "1a\r\nabcdefghijklmnopqrstuvwxyz\r\n3\r\nxyz\r\n0\r\n\r\n");
  EXPECT_EQ(c.http.requestbodykind(), HTTP::BodyKind::Chunked);
}

// The outcome of one exchange: status, body and state, or the error class.
struct Outcome {
  int32_t status = 0;
  std::string body;
  std::string error;
  State state = State::Initial;
  bool again = false;  // a next request could begin
  bool operator==(const Outcome &o) const {
    return status == o.status && body == o.body && error == o.error && state == o.state &&
           again == o.again;
  }
};

std::ostream &operator<<(std::ostream &os, const Outcome &o) {
  return os << "status " << o.status << " body '" << o.body << "' error '" << o.error << "' state "
            << HTTP::statename(o.state) << " again " << o.again;
}

template <typename F>
std::string errorof(F &&f) {
  try {
    f();
  } catch (const HTTP::InconsistentStreamError &) {
    return "InconsistentStream";
  } catch (const HTTP::HTTPHeaderError &) {
    return "Header";
  } catch (const HTTP::UnsupportedHTTPFeature &) {
    return "Unsupported";
  } catch (const HTTP::StateError &) {
    return "State";
  } catch (const HTTP::InconsistentRequestError &) {
    return "Request";
  } catch (const IO::IncompleteIOError &) {
    return "Incomplete";
  } catch (const IO::OutputError &) {
    return "Output";
  }
  return "";
}

Outcome exchange(sysenv *sys, const std::string &answer, Method method, size_t readpiece,
                 size_t writepiece, std::string *out = nullptr) {
  Wire wire;
  wire.in = answer;
  wire.readpiece = readpiece;
  wire.writepiece = writepiece;
  IO::GenericConnection generic(sys, &wire, Wire::read, Wire::write);
  HTTP::Connection http(IO::URI(sys, "http://h/"), &generic);
  Outcome o;
  o.error = errorof([&] {
    http.beginrequest("/x", method);
    if (IO::AbstractWriter *w = http.beginbody()) w->writeall("payload", 7);
    o.status = http.readresponse();
    if (IO::AbstractReader *r = http.responsebody()) {
      char buf[5];
      for (uint64_t k; (k = r->read(buf, sizeof buf)) > 0;) o.body.append(buf, k);
    }
    http.finishresponse();
  });
  o.state = http.getstate();
  o.again = errorof([&] { http.beginrequest("/next", Method::GET); }).empty();
  if (out) *out = wire.out;
  return o;
}

TEST_F(HttpTest, AnswersInAnyPieceSize) {
  const std::string line1025 = "X: " + std::string(1020, 'v') + "\r\n";
  std::string head70k = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 70; ++i) head70k += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
  head70k += "\r\n";
  std::string lines101 = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < 100; ++i) lines101 += "X: y\r\n";
  const std::string lines100 = lines101.substr(0, lines101.size() - 6) + "\r\n";
  lines101 += "\r\n";
  const char *const ok = "HTTP/1.1 200 OK\r\n";
  const char *const te = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  using S = State;
  struct Case {
    std::string answer;
    Method method;
    Outcome expected;
  } cases[] = {
      {"HTTP/1.1 404 Not Found Here\r\nContent-Length: 2\r\n\r\nno", Method::GET, {404, "no", "", S::ResponseEnded, true}},
      {"HTTP/1.1  200 OK\r\nContent-Length: 0\r\n\r\n", Method::GET, {200, "", "", S::ResponseEnded, true}},
      {"HTTP/1.1 abc OK\r\n\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {"HTTP/1.0 200 OK\r\n\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {"HTTP/1.1 200\r\n\r\n", Method::POST, {200, "", "", S::ResponseEnded, true}},  // no header lines
      {std::string(ok) + "content-length: 5\r\n\r\nhello", Method::GET, {200, "hello", "", S::ResponseEnded, true}},
      {std::string(ok) + "Content-Length: 12abc\r\n\r\nhello, world", Method::GET, {200, "hello, world", "", S::ResponseEnded, true}},
      {std::string(ok) + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nhi", Method::GET, {200, "hi", "", S::ResponseEnded, true}},
      {std::string(ok) + "Content-Length: 2\r\ncontent-length: 3\r\n\r\nhi!", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {std::string(ok) + "Content-Length: 4611686018427387905\r\n\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {std::string(ok) + "Content-Length: x\r\n\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {std::string(ok) + "Content-Length: 9\r\n\r\nshort", Method::GET, {200, "short", "InconsistentStream", S::ResponseBodyStarted, false}},
      {std::string(ok) + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {std::string(ok) + "Transfer-Encoding: gzip, chunked\r\n\r\n", Method::GET, {0, "", "Unsupported", S::RequestEnded, false}},
      {std::string(ok) + "transfer-encoding: chunked\r\n\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\n\r\n", Method::GET, {200, "abcdefghijklmnopqrstuvwxyz", "", S::ResponseEnded, true}},
      {std::string(te) + "3\r\nabc\r\n7\r\ndefghij\r\n000\r\n\r\n", Method::GET, {200, "abcdefghij", "", S::ResponseEnded, true}},
      {std::string(te) + "4;x=y\r\nabcd\r\n0\r\n\r\n", Method::GET, {200, "", "InconsistentStream", S::ResponseBodyStarted, false}},
      {std::string(te) + "4\r\nabcd\r\n0\r\nX-Trailer: 1\r\n\r\n", Method::GET, {200, "", "InconsistentStream", S::ResponseBodyStarted, false}},
      {std::string(te) + "4\r\nabcdX\r\n0\r\n\r\n", Method::GET, {200, "", "InconsistentStream", S::ResponseBodyStarted, false}},
      {std::string(te) + "10000000000000000\r\n", Method::GET, {200, "", "InconsistentStream", S::ResponseBodyStarted, false}},
      {std::string(te) + "0000000000000000004\r\nabcd\r\n0\r\n\r\n", Method::GET, {200, "abcd", "", S::ResponseEnded, true}},
      {std::string(te) + "4\r\nab", Method::GET, {200, "", "InconsistentStream", S::ResponseBodyStarted, false}},
      {std::string(ok) + "Content-Length: 10\r\n\r\n", Method::HEAD, {200, "", "", S::ResponseEnded, true}},
      {"HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", Method::GET, {204, "", "", S::ResponseEnded, true}},
      {"HTTP/1.1 304 Not Modified\r\nTransfer-Encoding: chunked\r\n\r\n", Method::GET, {304, "", "", S::ResponseEnded, true}},
      {std::string(ok) + line1025 + "\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {head70k, Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {lines100, Method::GET, {200, "", "", S::ResponseEnded, true}},
      {lines101, Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {std::string(ok) + "No colon\r\n\r\n", Method::GET, {0, "", "Header", S::RequestEnded, false}},
      {std::string(ok) + "X: y\n\r\n", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {"HTTP/1.1 200 OK\r\nX: y", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
      {"", Method::GET, {0, "", "InconsistentStream", S::RequestEnded, false}},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.answer.substr(0, 120));
    std::string wire;
    EXPECT_EQ(exchange(sys, k.answer, k.method, SIZE_MAX, SIZE_MAX, &wire), k.expected);
    // One byte per read, ten bytes per write: the same outcome and wire bytes.
    std::string slow;
    EXPECT_EQ(exchange(sys, k.answer, k.method, 1, 10, &slow), k.expected);
    EXPECT_EQ(slow, wire);
  }
}

TEST_F(HttpTest, NextRequestAfterAnUnreadBody) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n"
      "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nwxyz";
  Wire wire;
  wire.in = answer;
  Over c(sys, &wire);
  c.http.beginrequest("/1", Method::GET);
  ASSERT_EQ(c.http.readresponse(), 200);
  char buf[4];
  ASSERT_EQ(c.http.responsebody()->read(buf, 4), 4u);
  EXPECT_THROW(c.http.beginrequest("/2", Method::GET), HTTP::InconsistentStreamError);
  EXPECT_EQ(c.http.getstate(), State::ResponseBodyStarted);

  wire.at = 0;
  Over d(sys, &wire);
  d.http.beginrequest("/1", Method::GET);
  ASSERT_EQ(d.http.readresponse(), 200);
  d.http.finishresponse();
  d.http.beginrequest("/2", Method::GET);
  ASSERT_EQ(d.http.readresponse(), 200);
  EXPECT_EQ(readall(d.http.responsebody()), "wxyz");
  ASSERT_EQ(d.http.headercount(), 1u);
  EXPECT_EQ(d.http.header(0).first, "Content-Length");
  EXPECT_EQ(d.http.header(0).second, "4");
  std::string_view v;
  EXPECT_TRUE(d.http.findheader("content-LENGTH", &v));
  EXPECT_EQ(v, "4");

  // A fixed-size body closed early is incomplete.
  wire.at = answer.find("HTTP/1.1 200 OK\r\nContent-Length");
  Over e(sys, &wire);
  e.http.beginrequest("/", Method::GET);
  ASSERT_EQ(e.http.readresponse(), 200);
  ASSERT_EQ(e.http.responsebody()->read(buf, 2), 2u);
  EXPECT_THROW(e.http.beginrequest("/", Method::GET), IO::IncompleteIOError);
}

TEST_F(HttpTest, CallsOutOfOrderAndRefusedRequests) {
  Wire wire;
  wire.in = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nx";
  Over c(sys, &wire);
  EXPECT_THROW(c.http.addheader("A", "b"), HTTP::StateError);
  EXPECT_THROW(c.http.readresponse(), HTTP::StateError);
  EXPECT_THROW(c.http.responsebody(), HTTP::StateError);
  EXPECT_THROW(c.http.endrequest(), HTTP::StateError);
  EXPECT_EQ(c.http.getstate(), State::Initial);

  // Control bytes, and a method without token, are refused before any byte goes out.
  EXPECT_THROW(c.http.beginrequest("/a\r\nX: y", Method::GET), HTTP::InconsistentRequestError);
  EXPECT_THROW(c.http.beginrequest("/a b", Method::GET), HTTP::InconsistentRequestError);
  EXPECT_THROW(c.http.beginrequest("/a", static_cast<Method>(3)), HTTP::InconsistentRequestError);
  EXPECT_EQ(c.http.getstate(), State::Initial);
  c.http.beginrequest("/a", Method::GET);
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"X", "a\r\nEvil: 1"}, {"X", std::string("a\0b", 3)}, {"X\n", "a"}, {"", "a"}, {"X:Y", "a"}}) {
    SCOPED_TRACE(name + "=" + value);
    EXPECT_THROW(c.http.addheader(name, value), HTTP::InconsistentRequestError);
  }
  c.http.addheader("X", "tab\tis fine");
  c.http.setcontentlength(5);
  EXPECT_THROW(c.http.endheaders(), HTTP::InconsistentRequestError);  // a length on GET
  EXPECT_TRUE(wire.out.empty());

  Over d(sys, &wire);
  d.http.beginrequest("/a", Method::GET);
  d.http.endheaders();
  EXPECT_THROW(d.http.addheader("A", "b"), HTTP::StateError);
  EXPECT_THROW(d.http.endheaders(), HTTP::StateError);
  EXPECT_THROW(d.http.beginrequest("/b", Method::GET), HTTP::StateError);
  EXPECT_EQ(d.http.readresponse(), 200);
  EXPECT_THROW(d.http.readresponse(), HTTP::StateError);

  // A fixed-size request body that ends short.
  Wire w2;
  Over e(sys, &w2);
  e.http.beginrequest("/", Method::POST);
  e.http.setcontentlength(4);
  e.http.beginbody()->writeall("ab", 2);
  EXPECT_THROW(e.http.endrequest(), HTTP::InconsistentStreamError);
}

TEST_F(HttpTest, SchemesPickTheTransport) {
  for (const char *url : {"HTTP://127.0.0.1:1/", "ftp://127.0.0.1:1/", "127.0.0.1:1"})
    EXPECT_THROW(HTTP::Connection(sys, url, 0, ""), HTTP::InvalidProtocol) << url;
}

// ---- over loopback TCP ----

class LoopTest : public HttpTest {
 protected:
  void SetUp() override {
    HttpTest::SetUp();
    saved = IO::netlimits();
  }
  void TearDown() override {
    IO::setnetlimits(saved);
    HttpTest::TearDown();
  }
  IO::NetLimits saved;
};

TEST_F(LoopTest, ExchangesWithTheServer) {
  loopserver::Server server(loopserver::answers({
      "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello",
      "HTTP/1.1 201 Created\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
  }));
  HTTP::Connection http(sys, server.url(), 0, "");
  http.beginrequest("/first", Method::GET);
  ASSERT_EQ(http.readresponse(), 200);
  EXPECT_EQ(readall(http.responsebody()), "hello");
  http.beginrequest("/second", Method::POST);
  http.addheader("Content-Type", "text/plain");
  std::string big(100000, 'z');
  http.beginbody()->writeall(big.data(), big.size());
  ASSERT_EQ(http.readresponse(), 201);
  EXPECT_EQ(readall(http.responsebody()), "ok");
  http.finishresponse();
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], "GET /first HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  EXPECT_EQ(requests[1], "POST /second HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\n"
                         "Transfer-Encoding: chunked\r\n\r\n186a0\r\n" + big + "\r\n0\r\n\r\n");
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(LoopTest, PeerClosingMidBody) {
  loopserver::Server server([](loopserver::Peer &peer) {
    if (!peer.request().empty()) peer.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial");
  });
  HTTP::Connection http(sys, server.url(), 0, "");
  http.beginrequest("/", Method::GET);
  ASSERT_EQ(http.readresponse(), 200);
  EXPECT_THROW(http.finishresponse(), HTTP::InconsistentStreamError);
}

TEST_F(LoopTest, SlowAnswersMeetTheLimits) {
  IO::setnetlimits({2, 0.6, 0.6});
  // A head trickling in a byte at a time counts as one wait.
  loopserver::Server trickle([](loopserver::Peer &peer) {
    if (peer.request().empty()) return;
    for (char c : std::string("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n")) {
      if (!peer.send(std::string(1, c))) return;
      peer.pause(0.1);
    }
  });
  HTTP::Connection a(sys, trickle.url(), 0, "");
  a.beginrequest("/", Method::GET);
  double start = sockio_now();
  try {
    a.readresponse();
    ADD_FAILURE() << "no time limit";
  } catch (const IO::ConnectionReadError &e) {
    EXPECT_EQ(e.error, ETIMEDOUT);
  }
  EXPECT_LT(sockio_now() - start, 3);

  // A body that stalls; then the same answer again with a longer limit.
  auto stall = [](loopserver::Peer &peer) {
    if (peer.request().empty() || !peer.send("HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nab")) return;
    peer.pause(1.2);
    peer.send("cd");
    peer.rest(5);
  };
  loopserver::Server slow(stall);
  HTTP::Connection b(sys, slow.url(), 0, "");
  b.beginrequest("/", Method::GET);
  ASSERT_EQ(b.readresponse(), 200);
  EXPECT_THROW(b.finishresponse(), IO::ConnectionReadError);

  loopserver::Server slow2(stall);
  HTTP::Connection c(sys, slow2.url(), 0, "");
  c.beginrequest("/", Method::GET);
  c.setanswerlimit(-1);
  ASSERT_EQ(c.readresponse(), 200);
  EXPECT_EQ(readall(c.responsebody()), "abcd");
}

}  // namespace basichttpclient_test
