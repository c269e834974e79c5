// Plain and TLS connections on loopback: connecting, refusals, a vanished
// peer, certificate checks and the time limits of connecting and answers.
#include "cpub/sockio.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "cpub/basichttpclient.h"
#include "loopserver.h"

namespace sockio_test {

namespace IO = KVR::IO;
namespace HTTP = KVR::IO::HTTP;

// Runs the connection classes against small loopback servers, each started by the test that needs
// it with a handler or canned answers. tlsget reduces a whole TLS request to a string, either the
// status or the class of the error, so the certificate cases compare in one line each. The time
// limits are shared by all connections, so the fixture saves them before a test and puts them back
// after it.
class SockioTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    saved = IO::netlimits();
  }
  void TearDown() override {
    IO::setnetlimits(saved);
    sysenv_destroy(&sys);
  }

  // A loopback port where nothing listens.
  static int closedport() {
    // Binding with port 0 lets the system choose a free port and getsockname tells which. The
    // socket never listens and is closed at once, so connecting there is refused.
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname reads this as the size of the buffer and overwrites it with the size of the
    // address.
    socklen_t len = sizeof a;
    bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len);
    close(fd);
    return ntohs(a.sin_port);
  }

  // One GET over TLS with this trust; the status, or the error class.
  std::string tlsget(const loopserver::Server &server, const char *host, int32_t type,
                     const std::string &cert) {
    // Creating the connection is inside the try because errors can come from there as well as from
    // the request. Exceptions other than the two caught here leave the function and fail the test.
    try {
      HTTP::Connection http(sys, server.url("https", host), type, cert);
      http.beginrequest("/", HTTP::Method::GET);
      return std::to_string(http.readresponse());
    } catch (const IO::TLSCertificateError &) {
      return "TLSCertificateError";
    } catch (const IO::TLSError &) {
      return "TLSError";
    }
  }

  sysenv *sys = nullptr;
  IO::NetLimits saved;
};

TEST_F(SockioTest, ErrorNumberNames) {
  EXPECT_STREQ(IO::errnoname(111), "ECONNREFUSED");
  EXPECT_STREQ(IO::errnoname(32), "EPIPE");
  EXPECT_STREQ(IO::errnoname(131), "ENOTRECOVERABLE");
  // 9 is a valid Linux number, EBADF, and still gives "?", so a caller cannot count on a name for
  // every error. 41 is a gap in the Linux numbering, and 0 and -1 are no errors.
  for (int n : {9, 0, 132, -1, 41}) EXPECT_STREQ(IO::errnoname(n), "?") << n;
}

TEST_F(SockioTest, RefusedAndUnresolved) {
  const std::string port = std::to_string(closedport());
  IO::SocketConnection refused(sys, "127.0.0.1", port);
  // Creating a SocketConnection does not connect; only connect throws. HTTP::Connection below
  // connects while it is constructed.
  EXPECT_THROW(refused.connect(), IO::ConnectionError);
  IO::SocketConnection unnamed(sys, "", port);
  EXPECT_THROW(unnamed.connect(), IO::ConnectionAddressError);
  EXPECT_THROW(HTTP::Connection(sys, "http://127.0.0.1:" + port + "/", 0, ""), IO::ConnectionError);

  // A URL without a port takes the scheme's.
  IO::SocketConnection *plain = sockio_newsocketconnection(sys, "localhost", 0);
  // Port 0 stands for the default, and ports are kept as text.
  EXPECT_EQ(plain->port, "80");
  // An object from sockio_newsocketconnection is given back through dispose.
  plain->dispose();
  EXPECT_EQ(IO::SocketConnection(sys, IO::URI(sys, "http://h/x")).port, "80");
  EXPECT_EQ(IO::TLSConnection(sys, IO::URI(sys, "https://h/x"), 0, "").port, "443");
}

TEST_F(SockioTest, WritingToAVanishedPeer) {
  loopserver::Server server([](loopserver::Peer &peer) { peer.close(); });
  IO::SocketConnection c(sys, "127.0.0.1", std::to_string(server.port()));
  c.connect();
  char byte;
  // Reading 0 bytes means that the peer's close has arrived, so the writes below surely start
  // after it.
  EXPECT_EQ(c.receive(&byte, 1), 0u);  // the peer's end
  std::string block(65536, 'x');
  try {
    // The first writes may still succeed, because the system accepts data before the peer's reset
    // comes back. Up to 1000 blocks of 64 KiB leave ample room for the error to appear.
    for (int i = 0; i < 1000; ++i) c.writer()->writeall(block.data(), block.size());
    ADD_FAILURE() << "writes to a closed peer succeeded";
  } catch (const IO::ConnectionWriteError &e) {
    // Reaching this line also shows that the write was reported as an error and that SIGPIPE did
    // not end the process.
    EXPECT_EQ(e.error, EPIPE);
    EXPECT_STREQ(e.name, "EPIPE");
  }
  // The writer remembers the failure after the exception has been handled.
  EXPECT_TRUE(c.writer()->failed);
  c.close();
  // Closing twice must do no harm, and the descriptor reads -1 afterwards.
  c.close();
  EXPECT_EQ(c.fd, -1);
}

TEST_F(SockioTest, TlsVerifiesChainAndName) {
  const loopserver::Certs &certs = loopserver::certs();
  loopserver::Server good(loopserver::answers({"HTTP/1.1 204 No Content\r\n\r\n"}), certs.server,
                          certs.serverkey);
  // The same authority is given as PEM text, as a file and as a directory, and all three must
  // verify. The host is tried by name and by address, so the certificate has to cover both.
  EXPECT_EQ(tlsget(good, "localhost", IO::TLS_CERT_PEM, certs.capem), "204");
  EXPECT_EQ(tlsget(good, "127.0.0.1", IO::TLS_CERT_FILE, certs.ca), "204");
  EXPECT_EQ(tlsget(good, "localhost", IO::TLS_CERT_DIR, certs.cadir), "204");
  // The test's authority is not in the system store, so the chain cannot be verified.
  EXPECT_EQ(tlsget(good, "localhost", IO::TLS_CERT_SYSTEM, ""), "TLSError");
  EXPECT_EQ(tlsget(good, "localhost", 7, certs.ca), "TLSError");  // the system store too
  EXPECT_EQ(tlsget(good, "localhost", IO::TLS_CERT_FILE, certs.ca2), "TLSError");

  // Holds references into certs rather than copies.
  struct Bad {
    const std::string &cert, &key;
  } bad[] = {{certs.other, certs.otherkey}, {certs.expired, certs.expiredkey},
             {certs.foreign, certs.foreignkey}};
  for (const Bad &b : bad) {
    // Puts the certificate in use into the failure message, as the three cases share the same
    // checks.
    SCOPED_TRACE(b.cert);
    loopserver::Server server(loopserver::answers({"HTTP/1.1 204 No Content\r\n\r\n"}), b.cert, b.key);
    EXPECT_EQ(tlsget(server, "localhost", IO::TLS_CERT_FILE, certs.ca), "TLSError");
    // The handshake was given up before the request was sent.
    EXPECT_TRUE(server.requests().empty());
  }

  // Authorities that cannot be loaded are refused before any connection.
  loopserver::Server untouched(loopserver::answers({}), certs.server, certs.serverkey);
  for (int32_t type : {IO::TLS_CERT_FILE, IO::TLS_CERT_DIR})
    EXPECT_EQ(tlsget(untouched, "localhost", type, certs.dir + "/missing"), "TLSCertificateError");
  EXPECT_EQ(tlsget(untouched, "localhost", IO::TLS_CERT_PEM, ""), "TLSCertificateError");
  EXPECT_EQ(untouched.connections(), 0);
}

TEST_F(SockioTest, TlsExchangeAndClose) {
  const loopserver::Certs &certs = loopserver::certs();
  loopserver::Server server(
      loopserver::answers({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n"}),
      certs.server, certs.serverkey);
  HTTP::Connection http(sys, server.url("https", "localhost"), IO::TLS_CERT_FILE, certs.ca);
  http.beginrequest("/up", HTTP::Method::POST);
  std::string body(50000, 'q');
  // One write makes one chunk: 50000 bytes appear below under the hexadecimal length c350.
  http.beginbody()->writeall(body.data(), body.size());
  ASSERT_EQ(http.readresponse(), 200);
  char buf[16];
  // Asks for 16 bytes but gets 5, since the body ends there. The chunk framing must not show up in
  // the data.
  EXPECT_EQ(http.responsebody()->readfully(buf, sizeof buf), 5u);
  EXPECT_EQ(std::string(buf, 5), "hello");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0], "POST /up HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n"
                                  "c350\r\n" + body + "\r\n0\r\n\r\n");

  IO::TLSConnection *t = sockio_newtlsconnection(sys, "localhost", server.port(), IO::TLS_CERT_FILE, certs.ca);
  EXPECT_EQ(t->send("", 0), 0u);  // nothing to send, before any connection
  // Closing, even twice, must also work on a connection that was never opened.
  t->close();
  t->close();
  t->dispose();
}

TEST_F(SockioTest, SilentPeersMeetTheLimits) {
  // The limits hold for the connections made from here on; TearDown restores the saved ones.
  IO::setnetlimits({2, 0.5, 0.5});
  const loopserver::Certs &certs = loopserver::certs();
  auto silent = [](loopserver::Peer &peer) { peer.rest(30); };

  // A plain server that never speaks TLS: the handshake stalls.
  loopserver::Server mute(silent);
  double start = sockio_now();
  EXPECT_EQ(tlsget(mute, "localhost", IO::TLS_CERT_FILE, certs.ca), "TLSError");
  // A loose bound: it shows that a limit ended the wait without depending on exact timing.
  EXPECT_LT(sockio_now() - start, 5);

  // TLS that never answers a request.
  loopserver::Server quiet(silent, certs.server, certs.serverkey);
  // Here the handshake succeeds, so what is tested is the wait for the answer. The clock is
  // started again below to leave out the time spent connecting.
  HTTP::Connection http(sys, quiet.url("https", "localhost"), IO::TLS_CERT_FILE, certs.ca);
  http.beginrequest("/", HTTP::Method::GET);
  start = sockio_now();
  try {
    http.readresponse();
    ADD_FAILURE() << "no time limit";
  } catch (const IO::ConnectionReadError &e) {
    // A missing answer is a read error with ETIMEDOUT, unlike the stalled handshake, which is a
    // TLSError.
    EXPECT_EQ(e.error, ETIMEDOUT);
  }
  EXPECT_LT(sockio_now() - start, 3);
}

}  // namespace sockio_test
