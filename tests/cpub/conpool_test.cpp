// The standalone pool of plain and TLS byte connections.
#include "cpub/conpool.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "loopserver.h"

namespace conpool_test {

using KVR::IO::envallocator;
using KVR::IO::envstring;

// Gives each test an environment and a pool on it. The pool is deleted first, and connections
// still handed out go with it, so tests need not release what they took.
class ConpoolTest : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    pool = conpool_new(sys);
  }
  void TearDown() override {
    conpool_delete(pool);
    sysenv_destroy(&sys);
  }
  static loopserver::Handler idle() {
    return [](loopserver::Peer &peer) { peer.rest(30); };
  }
  sysenv *sys = nullptr;
  TConnectionPool *pool = nullptr;
};

TEST_F(ConpoolTest, CheckAddress) {
  // A name is lowercased, a missing or empty port becomes 8080, and port digits are kept as
  // written, so "host:00080" stays as it is. Empty labels, characters such as a blank or a slash,
  // an unclosed bracket and a port above 65535 are refused.
  struct Case {
    const char *address;
    const char *normal;  // null: refused
  } cases[] = {
      {"My-Host_1.Example.COM:443", "my-host_1.example.com:443"},
      {"_a.-b.9c:1", "_a.-b.9c:1"},
      {"host", "host:8080"},
      {"host:", "host:8080"},
      {"host:65535", "host:65535"},
      {"host:00080", "host:00080"},
      {"[::1]:8443", "[::1]:8443"},
      {"[]", "[]:8080"},
      {"host:65536", nullptr},
      {"host:123456", nullptr},
      {"host:80x", nullptr},
      {"a..b:80", nullptr},
      {"a.:80", nullptr},
      {".a:80", nullptr},
      {"a b:80", nullptr},
      {"a/b:80", nullptr},
      {"http://a:80", nullptr},
      {"[::1:80", nullptr},
      {"", nullptr},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.address);
    envstring out("before", envallocator<char>(sys));
    EXPECT_EQ(conpool_checkaddress(k.address, out), k.normal != nullptr);
    // A refused address must leave the output untouched, hence the preset "before".
    EXPECT_EQ(out, k.normal ? k.normal : "before");
  }
}

TEST_F(ConpoolTest, ReusesLastReleasedPerKey) {
  loopserver::Server server(idle());
  const std::string address = "LocalHost:" + std::to_string(server.port());
  // A malformed address gives null, whereas a well-formed one that cannot be reached throws, as
  // the last check of TrustIsPartOfTheKey shows.
  EXPECT_EQ(conpool_get(pool, "bad address"), nullptr);
  EXPECT_EQ(conpool_get(nullptr, address.c_str()), nullptr);

  TConnection *a = conpool_get(pool, address.c_str());
  // Differs from the first address only in case, so both connections fall under one key.
  TConnection *b = conpool_get(pool, ("localhost:" + std::to_string(server.port())).c_str());
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  EXPECT_EQ(a->writeall("", 0), 0);
  conpool_release(pool, a);
  conpool_release(pool, b);
  conpool_release(pool, b);  // twice: nothing changes
  // Idle connections come back last in, first out: b, then a. Had the second release queued b
  // twice, the next call would return b again instead of a.
  EXPECT_EQ(conpool_get(pool, address.c_str()), b);
  EXPECT_EQ(conpool_get(pool, address.c_str()), a);
  TConnection *c = conpool_get(pool, address.c_str());  // none idle: a new one
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);

  // A connection the pool did not make is left alone.
  TCPConnection stranger(address.c_str(), sys);
  // The stranger lives on this stack frame, so a pool that adopted it would later hold a dead
  // object. The next get must return c.
  conpool_release(pool, &stranger);
  conpool_release(pool, c);
  EXPECT_EQ(conpool_get(pool, address.c_str()), c);

  c->close();
  c->close();
  EXPECT_EQ(c->read(nullptr, 0), -1);
  // a and b stay handed out: deleting the pool destroys them too.
}

TEST_F(ConpoolTest, BytesBothWays) {
  loopserver::Server server(loopserver::answers({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"}));
  TConnection *c = conpool_get(pool, ("127.0.0.1:" + std::to_string(server.port())).c_str());
  ASSERT_NE(c, nullptr);
  const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
  EXPECT_EQ(c->writeall(request.data(), request.size()), static_cast<int64_t>(request.size()));
  std::string answer;
  char buf[64];
  // One read may deliver only part of the answer, so the loop collects until it has 40 bytes: 17
  // for the status line, 19 for the length header, 2 for the blank line and 2 for the body. The
  // size is tested before reading, so no further read waits on a server that has nothing more to
  // send.
  for (int64_t k; answer.size() < 40 && (k = c->read(buf, sizeof buf)) > 0;) answer.append(buf, k);
  EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  conpool_release(pool, c);
}

TEST_F(ConpoolTest, TrustIsPartOfTheKey) {
  const loopserver::Certs &certs = loopserver::certs();
  loopserver::Server secure(idle(), certs.server, certs.serverkey);
  const std::string address = "localhost:" + std::to_string(secure.port());
  // Mode 2 takes the path of a CA file and mode 1 the PEM text itself. Both set key.tls to 1, so
  // the mode and text must be told apart elsewhere in the key.
  TConnection *file = conpool_gettls(pool, address.c_str(), 2, certs.ca.c_str());
  TConnection *pem = conpool_gettls(pool, address.c_str(), 1, certs.capem.c_str());
  ASSERT_TRUE(file && pem);
  EXPECT_EQ(file->key.tls, 1);
  conpool_release(pool, file);
  conpool_release(pool, pem);
  // The same mode with another text, and another mode, are other keys.
  const std::string otherpem = certs.capem + "\n";
  // The added newline leaves the certificate as it was, but the key compares the text, so a new
  // connection is opened.
  TConnection *pem2 = conpool_gettls(pool, address.c_str(), 1, otherpem.c_str());
  EXPECT_NE(pem2, pem);
  EXPECT_EQ(conpool_gettls(pool, address.c_str(), 1, certs.capem.c_str()), pem);
  EXPECT_EQ(conpool_gettls(pool, address.c_str(), 2, certs.ca.c_str()), file);
  // Only file, pem and pem2 reached the server; the two later gets were served from idle
  // connections.
  EXPECT_EQ(secure.connections(), 3);

  // Modes 0 and 2 on one address: two keys.
  TConnection *tcp = conpool_gettls(pool, address.c_str(), 0, nullptr);
  ASSERT_NE(tcp, nullptr);
  EXPECT_EQ(tcp->key.tls, 0);
  conpool_release(pool, tcp);
  TConnection *tls = conpool_gettls(pool, address.c_str(), 2, certs.ca.c_str());
  EXPECT_NE(tls, tcp);
  EXPECT_EQ(tls->key.tls, 1);
  EXPECT_EQ(conpool_gettls(pool, address.c_str(), 0, nullptr), tcp);

  // Verification failures, and what a mode needs.
  EXPECT_THROW(conpool_gettls(pool, address.c_str(), 7, ""), TLSHandshakeError);  // the system store
  EXPECT_THROW(conpool_gettls(pool, address.c_str(), 2, certs.ca2.c_str()), TLSHandshakeError);
  EXPECT_THROW(conpool_gettls(pool, address.c_str(), 3, (certs.dir + "/none").c_str()), TLSCertificateError);
  EXPECT_THROW(conpool_gettls(pool, address.c_str(), 1, nullptr), std::invalid_argument);
  EXPECT_THROW(conpool_gettls(pool, "localhost:1", 0, nullptr), ::ConnectionError);
}

}  // namespace conpool_test
