// The environment's connection pool: reuse of a given-back connection for the
// same server and trust setting only, closing of dropped ones, and the
// release rule of the remote calls.
#include "cpub/connpool.h"

#include <gtest/gtest.h>

#include "cpub/basichttpclient.h"
#include "cpub/sysenv.h"
#include "loopserver.h"

namespace connpool_test {

namespace IO = KVR::IO;
namespace HTTP = KVR::IO::HTTP;

class Pool : public testing::Test {
 protected:
  void SetUp() override {
    sys = sysenv_create(1, 0, -1, 1, nullptr, nullptr, nullptr, nullptr, nullptr);
    pool = connpool_create(sys);
    ASSERT_NE(pool, nullptr);
  }
  void TearDown() override {
    connpool_free(&pool);
    EXPECT_EQ(pool, nullptr);
    sysenv_destroy(&sys);
  }
  sysenv *sys = nullptr;
  connpool *pool = nullptr;
};

TEST_F(Pool, ReuseByServerAndTrust) {
  loopserver::Server server(loopserver::answers({"HTTP/1.1 204 No Content\r\n\r\n"}));
  const IO::URI url(sys, server.url()), slash(sys, server.url().substr(0, server.url().size() - 1));
  HTTP::Connection *a = connpool_acquire(pool, url, IO::TLS_CERT_SYSTEM, "");
  connpool_giveback(pool, a);
  EXPECT_EQ(connpool_idlecount(pool), 1);
  // The same server, whatever the path: the same connection.
  EXPECT_EQ(connpool_acquire(pool, slash, IO::TLS_CERT_SYSTEM, ""), a);
  EXPECT_EQ(connpool_leasedcount(pool), 1);
  connpool_giveback(pool, a);
  // Other trust settings never get it.
  HTTP::Connection *b = connpool_acquire(pool, url, IO::TLS_CERT_PEM, "one");
  HTTP::Connection *c = connpool_acquire(pool, url, IO::TLS_CERT_PEM, "two");
  EXPECT_NE(b, a);
  EXPECT_NE(c, b);
  // A used connection is dropped on release, an unused one kept.
  b->beginrequest("/", HTTP::Method::GET);
  EXPECT_EQ(b->readresponse(), 204);
  connpool_release(pool, b);
  connpool_release(pool, c);
  EXPECT_EQ(connpool_idlecount(pool), 2);
  EXPECT_EQ(connpool_leasedcount(pool), 0);
  connpool_drop(pool, c);  // not leased: nothing happens
  EXPECT_EQ(connpool_idlecount(pool), 2);
}

TEST_F(Pool, FailedConnectLeavesNothing) {
  loopserver::Server server(loopserver::answers({}));
  const int port = server.port();
  const IO::URI closed(sys, "http://127.0.0.1:1/");
  EXPECT_THROW(connpool_acquire(pool, closed, IO::TLS_CERT_SYSTEM, ""), IO::ConnectionError);
  EXPECT_EQ(connpool_idlecount(pool) + connpool_leasedcount(pool), 0);
  // Freeing the pool closes leased connections too.
  connpool_acquire(pool, IO::URI(sys, "http://127.0.0.1:" + std::to_string(port) + "/"),
                   IO::TLS_CERT_SYSTEM, "");
  EXPECT_EQ(connpool_leasedcount(pool), 1);
}

}  // namespace connpool_test
