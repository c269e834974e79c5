// The client side of one HTTP/1.1 connection: requests one after another over
// a plain, TLS or host-function connection, each answer's head parsed and its
// body handed out as a reader. Bodies are framed by Content-Length or chunked
// transfer coding; no other header is added or interpreted. Calls out of
// order raise StateError; the connection is never closed or repaired here:
// after a failure its owner destroys it.
#ifndef KOVRA_CPUB_BASICHTTPCLIENT_H
#define KOVRA_CPUB_BASICHTTPCLIENT_H

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "cpub/gio.h"
#include "cpub/sockio.h"

namespace KVR::IO::HTTP {

// The URL's scheme is neither "http" nor "https".
class InvalidProtocol : public Error {
 public:
  using Error::Error;
};
class StateError : public Error {
 public:
  using Error::Error;
};
// A request that cannot be sent as asked: an unknown method, a length for a
// request without body, or a control byte in the path or a header.
class InconsistentRequestError : public Error {
 public:
  using Error::Error;
};
// A head line without CR LF or a header line without colon.
class HTTPHeaderError : public Error {
 public:
  using Error::Error;
};
// A transfer coding other than chunked.
class UnsupportedHTTPFeature : public Error {
 public:
  using Error::Error;
};
// An answer that breaks the framing or ends early, or a body left unfinished.
class InconsistentStreamError : public Error {
 public:
  using Error::Error;
};

enum class Method : int32_t { GET = 0, POST = 1, HEAD = 2 };
enum class BodyKind : int32_t { None = 0, FixedSize = 1, Chunked = 2 };
enum class State : int32_t {
  Initial = 0,
  RequestStarted = 1,
  RequestHeadersEnded = 2,  // named only
  RequestBodyStarted = 3,
  RequestEnded = 4,
  ExpectResponse = 5,  // named only
  ResponseBodyStarted = 6,
  ResponseEnded = 7,
};
const char *methodname(Method m);
const char *bodykindname(BodyKind k);
const char *statename(State s);

bool ishexdigit(int c);
int hexvalue(int c);  // 0 for a character that is not a hexadecimal digit

// One chunk per write: size in lower-case hex, CR LF, the bytes, CR LF; close
// sends the last chunk "0\r\n\r\n".
class ChunkWriter : public AbstractWriter {
 public:
  explicit ChunkWriter(AbstractWriter *target) : AbstractWriter(target->env), target(target) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawclose() override;
  void dispose() override {}  // lives inside its connection

  AbstractWriter *target;
};

// A chunked body: size lines of hex digits only (at most 15 significant), no
// extensions and no trailer. Any fault finishes the reader and raises
// InconsistentStreamError; closing it before the last chunk was read, after
// a fault too, raises the same.
class ChunkReader : public AbstractReader {
 public:
  explicit ChunkReader(BufferedReader *source) : AbstractReader(source->env), source(source) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void rawclose() override;
  void dispose() override {}

  bool finished = false;  // the last chunk was read, or reading failed
  bool complete = false;  // the last chunk was read
  BufferedReader *source;
  uint64_t remaining = 0;  // bytes of the current chunk not handed out

 private:
  uint64_t readchunks(unsigned char *buffer, uint64_t n);
};

// A request body of announced length; finish raises InconsistentStreamError
// when bytes are missing.
class FixedSizeWriter : public KVR::IO::FixedSizeWriter {
 public:
  FixedSizeWriter(AbstractWriter *target, uint64_t length)
      : KVR::IO::FixedSizeWriter(target, length, false) {}
  void finish();
  void dispose() override {}
};

// An answer body of announced length: a source that ends before it raises
// InconsistentStreamError, closing it early IncompleteIOError.
class FixedSizeReader : public KVR::IO::FixedSizeReader {
 public:
  FixedSizeReader(AbstractReader *source, uint64_t length)
      : KVR::IO::FixedSizeReader(source, length, true) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override {}
};

class Connection {
 public:
  // Opens a plain ("http") or TLS ("https") connection to the URL's host and
  // port; the transport's errors pass through.
  Connection(sysenv *env, std::string_view url, int32_t certtype, std::string_view cert);
  Connection(sysenv *env, const URI &url, int32_t certtype, std::string_view cert);
  // Over a connected transport that stays the caller's.
  Connection(const URI &url, AbstractSocketConnection *transport);
  Connection(const Connection &) = delete;
  Connection &operator=(const Connection &) = delete;
  virtual ~Connection();

  // True until the first request is begun.
  bool isidle() const { return state == State::Initial; }
  void beginrequest(std::string_view path, Method method);
  void addheader(std::string_view name, std::string_view value);
  void setcontentlength(uint64_t n);
  // Sends the head; opens the body writer of a POST.
  void endheaders();
  // endheaders, then the body writer (none for GET and HEAD).
  AbstractWriter *beginbody();
  void endrequest();
  // Ends the request and reads the answer head: the status code.
  int32_t readresponse();
  // The body of the answer, or none.
  AbstractReader *responsebody();
  // Reads and drops the rest of the body.
  void finishresponse();
  // The waits for the next answer (head, then each wait of its body) end
  // after seconds instead of the usual limits; negative: no limit. Set after
  // beginrequest; it holds until the next one.
  void setanswerlimit(double seconds) {
    answerlimit = seconds;
    answerlimitset = true;
  }

  // The answer's headers in the order received; valid until the next
  // beginrequest or readresponse.
  size_t headercount() const { return headers.size(); }
  std::pair<std::string_view, std::string_view> header(size_t i) const;
  // The value of the first header of that name (compared without case).
  bool findheader(std::string_view name, std::string_view *value) const;

  State getstate() const { return state; }
  BodyKind requestbodykind() const { return requestkind; }
  BodyKind responsebodykind() const { return responsekind; }

  sysenv *env;
  URI url;

 private:
  struct Transport {
    AbstractSocketConnection *connection = nullptr;
    bool owned = false;
    ~Transport() {
      if (owned && connection) connection->dispose();
    }
  };
  struct HeaderRange {
    uint32_t name, namelength, value, valuelength;
  };

  void open(int32_t certtype, std::string_view cert);
  void require(bool allowed);
  void readhead();
  void parsehead(int32_t *status);

  Transport transport;  // destroyed last: the streams below use it
  std::optional<BufferedReader> input;
  // Requests are gathered in 32 KiB and go out at the end of the head, when
  // the buffer is full and at the end of the request: chunk frames and their
  // data leave in full pieces.
  std::optional<BufferedWriter> output;
  std::optional<FixedSizeWriter> fixedwriter;
  std::optional<ChunkWriter> chunkwriter;
  std::optional<FixedSizeReader> fixedreader;
  std::optional<ChunkReader> chunkreader;
  AbstractWriter *bodywriter = nullptr;
  AbstractReader *bodyreader = nullptr;
  BodyKind requestkind = BodyKind::None;
  BodyKind responsekind = BodyKind::None;
  Method method = Method::GET;
  State state = State::Initial;
  envstring message;  // the request head being built, then the answer head
  envstring path;
  std::vector<HeaderRange, envallocator<HeaderRange>> headers;
  bool haslength = false;
  uint64_t length = 0;
  bool chunked = false;
  double answerlimit = 0;
  bool answerlimitset = false;
};

}  // namespace KVR::IO::HTTP

#endif  // KOVRA_CPUB_BASICHTTPCLIENT_H
