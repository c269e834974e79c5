#include "cpub/basichttpclient.h"

#include <algorithm>
#include <charconv>
#include <cstring>

static const char *const kSrc = "src/cpub/basichttpclient";

namespace KVR::IO::HTTP {

// Bounds of an answer head: its bytes, CR LF included, and its lines (status
// line and headers); a single line holds at most kLine bytes.
static constexpr uint64_t kHeadBytes = 65536;
static constexpr int kHeadLines = 100;
static constexpr uint64_t kLine = 1024;
// Lengths beyond this are refused: no body is that long, and sums stay exact.
static constexpr uint64_t kMaxLength = uint64_t(1) << 62;

const char *methodname(Method m) {
  switch (m) {
    case Method::POST: return "POST";
    case Method::HEAD: return "HEAD";
    default: return "GET";
  }
}

const char *bodykindname(BodyKind k) {
  switch (k) {
    case BodyKind::FixedSize: return "FixedSize";
    case BodyKind::Chunked: return "Chunked";
    default: return "None";
  }
}

const char *statename(State s) {
  static const char *const names[] = {"Initial",     "RequestStarted", "RequestHeadersEnded",
                                      "RequestBodyStarted", "RequestEnded", "ExpectResponse",
                                      "ResponseBodyStarted", "ResponseEnded"};
  auto i = static_cast<uint32_t>(s);
  return i < 8 ? names[i] : "?";
}

bool ishexdigit(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int hexvalue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

static bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
  }
  return true;
}

// Request texts that could break the framing of the head: the path and the
// host must be visible characters, a header name a visible token without
// colon, and a header value free of control bytes but tab.
static bool visible(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c >= 0x7f) return false;
  return true;
}

static bool headername(std::string_view s) {
  return !s.empty() && visible(s) && s.find(':') == std::string_view::npos;
}

static bool headervalue(std::string_view s) {
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

// ---- body streams ----

uint64_t ChunkWriter::rawwrite(const void *data, uint64_t n) {
  char head[24];
  auto end = std::to_chars(head, head + 16, n, 16).ptr;
  *end++ = '\r';
  *end++ = '\n';
  const auto k = static_cast<uint64_t>(end - head);
  if (target->writeall(head, k) != k || target->writeall(data, n) != n ||
      target->writeall("\r\n", 2) != 2)
    throw OutputError(kSrc, __LINE__);
  return n;
}

void ChunkWriter::rawclose() {
  if (failed) return;  // the body is broken: no last chunk
  if (target->writeall("0\r\n\r\n", 5) != 5) throw OutputError(kSrc, __LINE__);
}

uint64_t ChunkReader::rawread(void *buffer, uint64_t n) {
  if (finished) return 0;
  try {
    return readchunks(static_cast<unsigned char *>(buffer), n);
  } catch (...) {
    finished = true;
    throw;
  }
}

uint64_t ChunkReader::readchunks(unsigned char *buffer, uint64_t n) {
  char line[kLine + 1];
  uint64_t total = 0;
  while (n > 0) {
    if (remaining == 0) {
      uint64_t k = source->readline(line, kLine);
      if (k < 3 || !ishexdigit(line[0]) || line[k - 2] != '\r' || line[k - 1] != '\n')
        throw InconsistentStreamError(kSrc, __LINE__);
      uint64_t value = 0;
      int significant = 0;
      for (uint64_t i = 0; i + 2 < k; ++i) {
        if (!ishexdigit(line[i])) throw InconsistentStreamError(kSrc, __LINE__);
        if (significant == 0 && line[i] == '0') continue;
        if (++significant > 15) throw InconsistentStreamError(kSrc, __LINE__);
        value = value * 16 + static_cast<uint64_t>(hexvalue(line[i]));
      }
      if (value == 0) {
        k = source->readline(line, kLine);
        if (k != 2 || line[0] != '\r' || line[1] != '\n') throw InconsistentStreamError(kSrc, __LINE__);
        finished = complete = true;
        return total;
      }
      remaining = value;
    }
    uint64_t got = source->read(buffer, std::min(n, remaining));
    if (got == 0) throw InconsistentStreamError(kSrc, __LINE__);
    total += got;
    buffer += got;
    n -= got;
    remaining -= got;
    if (remaining == 0) {
      uint64_t k = source->readline(line, 2);
      if (k != 2 || line[0] != '\r' || line[1] != '\n') throw InconsistentStreamError(kSrc, __LINE__);
    }
  }
  return total;
}

void ChunkReader::rawclose() {
  if (!complete) throw InconsistentStreamError(kSrc, __LINE__);
}

void FixedSizeWriter::finish() {
  if (remaining != 0) throw InconsistentStreamError(kSrc, __LINE__);
}

uint64_t FixedSizeReader::rawread(void *buffer, uint64_t n) {
  uint64_t k = std::min(remaining, n);
  if (k == 0) return 0;
  uint64_t got = source->read(buffer, k);
  if (got == 0) throw InconsistentStreamError(kSrc, __LINE__);  // the peer ended early
  remaining -= got;
  return got;
}

// ---- connection ----

Connection::Connection(sysenv *env, std::string_view url, int32_t certtype, std::string_view cert)
    : Connection(env, URI(env, url), certtype, cert) {}

Connection::Connection(sysenv *env, const URI &url, int32_t certtype, std::string_view cert)
    : env(env),
      url(url),
      message(envallocator<char>(env)),
      path(envallocator<char>(env)),
      headers(envallocator<HeaderRange>(env)) {
  open(certtype, cert);
}

Connection::Connection(const URI &url, AbstractSocketConnection *connection)
    : env(connection->env),
      url(url),
      message(envallocator<char>(env)),
      path(envallocator<char>(env)),
      headers(envallocator<HeaderRange>(env)) {
  transport.connection = connection;
  input.emplace(connection->reader(), 32768);
  output.emplace(connection->writer(), 32768);
}

// On a failure the members built so far, the transport included, go with
// the half-built object.
void Connection::open(int32_t certtype, std::string_view cert) {
  if (url.scheme() == "http")
    transport.connection = make<SocketConnection>(env, env, url);
  else if (url.scheme() == "https")
    transport.connection = make<TLSConnection>(env, env, url, certtype, cert);
  else
    throw InvalidProtocol(kSrc, __LINE__);
  transport.owned = true;
  input.emplace(transport.connection->reader(), 32768);
  output.emplace(transport.connection->writer(), 32768);
  transport.connection->connect();
}

// Body streams are destroyed without closing: no last chunk, no check, and
// nothing gathered goes out.
Connection::~Connection() {
  if (output) output->pending = 0;
}

void Connection::require(bool allowed) {
  if (!allowed) throw StateError(kSrc, __LINE__);
}

void Connection::beginrequest(std::string_view p, Method m) {
  require(state == State::Initial || state == State::ResponseBodyStarted ||
          state == State::ResponseEnded);
  if (static_cast<uint32_t>(m) > 2 || !visible(p) || !visible(url.host()))
    throw InconsistentRequestError(kSrc, __LINE__);
  if (state == State::ResponseBodyStarted && bodyreader) bodyreader->close();  // raises when unread
  fixedreader.reset();
  chunkreader.reset();
  bodyreader = nullptr;
  responsekind = requestkind = BodyKind::None;
  headers.clear();
  state = State::RequestStarted;
  static const char *const tokens[] = {"GET ", "POST ", "HEAD "};
  message.assign(tokens[static_cast<int>(m)]);
  message.append(p).append(" HTTP/1.1\r\nHost: ").append(url.host()).append("\r\n");
  path.assign(p);
  method = m;
  haslength = false;
  length = 0;
  answerlimitset = false;
}

void Connection::addheader(std::string_view name, std::string_view value) {
  require(state == State::RequestStarted);
  if (!headername(name) || !headervalue(value)) throw InconsistentRequestError(kSrc, __LINE__);
  message.append(name).append(": ").append(value).append("\r\n");
}

void Connection::setcontentlength(uint64_t n) {
  require(state == State::RequestStarted);
  haslength = true;
  length = n;
}

void Connection::endheaders() {
  if (state == State::RequestHeadersEnded) return;
  require(state == State::RequestStarted);
  if (method != Method::POST) {
    if (haslength) throw InconsistentRequestError(kSrc, __LINE__);
  } else if (haslength) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, length).ptr;
    addheader("Content-Length", std::string_view(digits, end - digits));
  } else {
    addheader("Transfer-Encoding", "chunked");
  }
  message.append("\r\n");
  transport.connection->setwaits(0, netlimits().idle);
  if (output->writeall(message.data(), message.size()) != message.size())
    throw OutputError(kSrc, __LINE__);
  output->flush();
  if (method != Method::POST) {
    state = State::RequestEnded;
    return;
  }
  state = State::RequestBodyStarted;
  if (haslength) {
    requestkind = BodyKind::FixedSize;
    bodywriter = &fixedwriter.emplace(&*output, length);
  } else {
    requestkind = BodyKind::Chunked;
    bodywriter = &chunkwriter.emplace(&*output);
  }
}

AbstractWriter *Connection::beginbody() {
  endheaders();
  return bodywriter;
}

void Connection::endrequest() {
  require(state == State::RequestStarted || state == State::RequestBodyStarted ||
          state == State::RequestEnded);
  if (state == State::RequestStarted) endheaders();
  if (bodywriter) {
    bodywriter->close();
    if (fixedwriter) fixedwriter->finish();
    fixedwriter.reset();
    chunkwriter.reset();
    bodywriter = nullptr;
    output->flush();
  }
  state = State::RequestEnded;
}

int32_t Connection::readresponse() {
  require(state == State::RequestStarted || state == State::RequestBodyStarted ||
          state == State::RequestEnded);
  endrequest();
  message.clear();
  headers.clear();
  haslength = chunked = false;
  length = 0;
  const NetLimits limits = netlimits();
  // The head as a whole has one limit, however slowly it trickles in; each
  // wait of the body has its own.
  transport.connection->setwaits(sockio_deadline(answerlimitset ? answerlimit : limits.head), -1);
  readhead();
  transport.connection->setwaits(0, answerlimitset ? answerlimit : limits.idle);
  int32_t status = 0;
  parsehead(&status);

  // Answers to HEAD, and 1xx, 204 and 304 answers, end with their head.
  if (method == Method::HEAD || (status >= 100 && status < 200) || status == 204 || status == 304) {
    state = State::ResponseEnded;
    return status;
  }
  for (const HeaderRange &h : headers) {
    std::string_view name(message.data() + h.name, h.namelength);
    std::string_view value(message.data() + h.value, h.valuelength);
    if (iequals(name, "Content-Length")) {
      if (value.empty() || value[0] < '0' || value[0] > '9') throw InconsistentStreamError(kSrc, __LINE__);
      uint64_t v = 0;
      for (size_t i = 0; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        v = v * 10 + static_cast<uint64_t>(value[i] - '0');
        if (v > kMaxLength) throw InconsistentStreamError(kSrc, __LINE__);
      }
      if (haslength && v != length) throw InconsistentStreamError(kSrc, __LINE__);
      haslength = true;
      length = v;
    } else if (iequals(name, "Transfer-Encoding")) {
      if (!iequals(value, "chunked")) throw UnsupportedHTTPFeature(kSrc, __LINE__);
      chunked = true;
    }
  }
  if (chunked && haslength) throw InconsistentStreamError(kSrc, __LINE__);
  if (chunked) {
    responsekind = BodyKind::Chunked;
    bodyreader = &chunkreader.emplace(&*input);
  } else if (haslength) {
    responsekind = BodyKind::FixedSize;
    bodyreader = &fixedreader.emplace(&*input, length);
  } else {
    state = State::ResponseEnded;  // a body without framing stays unread
    return status;
  }
  state = State::ResponseBodyStarted;
  return status;
}

// Reads the head into the message buffer, every line checked to end in CR LF.
void Connection::readhead() {
  char line[kLine + 1];
  for (int lines = 0;; ++lines) {
    uint64_t k = input->readline(line, kLine);
    if (k < 2 || line[k - 2] != '\r' || line[k - 1] != '\n') throw InconsistentStreamError(kSrc, __LINE__);
    if (message.size() + k > kHeadBytes || lines >= kHeadLines + (k == 2))
      throw InconsistentStreamError(kSrc, __LINE__);
    message.append(line, k);
    if (k == 2) return;
  }
}

// Splits the head into the header list and reads the status code.
void Connection::parsehead(int32_t *status) {
  const std::string_view head(message);
  const size_t eol = head.find('\n');
  const std::string_view statusline = head.substr(0, eol - 1);
  for (size_t pos = eol + 1; pos < head.size();) {
    const size_t end = head.find('\n', pos);
    const std::string_view line = head.substr(pos, end - 1 - pos);
    if (line.empty()) break;
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) throw HTTPHeaderError(kSrc, __LINE__);
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    const size_t cr = line.find('\r', v);
    const size_t vend = cr == std::string_view::npos ? line.size() : cr;
    headers.push_back(HeaderRange{static_cast<uint32_t>(pos), static_cast<uint32_t>(colon),
                                  static_cast<uint32_t>(pos + v), static_cast<uint32_t>(vend - v)});
    pos = end + 1;
  }

  if (statusline.substr(0, 9) != "HTTP/1.1 ") throw InconsistentStreamError(kSrc, __LINE__);
  size_t i = 9;
  while (i < statusline.size() && statusline[i] == ' ') ++i;
  const bool negative = i < statusline.size() && statusline[i] == '-';
  if (negative) ++i;
  if (i >= statusline.size() || statusline[i] < '0' || statusline[i] > '9')
    throw InconsistentStreamError(kSrc, __LINE__);
  int64_t v = 0;
  bool inrange = true;
  for (; i < statusline.size() && statusline[i] >= '0' && statusline[i] <= '9'; ++i) {
    v = v * 10 + (statusline[i] - '0');
    if (v > INT32_MAX) {
      inrange = false;
      v = 0;
    }
  }
  *status = inrange ? static_cast<int32_t>(negative ? -v : v) : 0;
}

AbstractReader *Connection::responsebody() {
  require(state == State::ResponseBodyStarted || state == State::ResponseEnded);
  return bodyreader;
}

void Connection::finishresponse() {
  if (state != State::ResponseBodyStarted) return;
  char piece[4096];
  while (bodyreader->read(piece, sizeof piece) > 0) {
  }
  // A body that failed before (the error was the caller's) is not complete.
  if (chunkreader ? !chunkreader->complete : fixedreader->remaining != 0)
    throw InconsistentStreamError(kSrc, __LINE__);
  state = State::ResponseEnded;
}

std::pair<std::string_view, std::string_view> Connection::header(size_t i) const {
  if (i >= headers.size()) return {};
  const HeaderRange &h = headers[i];
  return {std::string_view(message.data() + h.name, h.namelength),
          std::string_view(message.data() + h.value, h.valuelength)};
}

bool Connection::findheader(std::string_view name, std::string_view *value) const {
  for (size_t i = 0; i < headers.size(); ++i) {
    auto h = header(i);
    if (iequals(h.first, name)) {
      if (value) *value = h.second;
      return true;
    }
  }
  return false;
}

}  // namespace KVR::IO::HTTP
