#include "cpub/baio.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

static const char *const kSrc = "src/cpub/baio";

namespace KVR::baio {

// "KVRB" in little-endian byte order.
static constexpr uint32_t kMagic = 0x4252564Bu;

std::string where(const IO::Error &e) { return fmt::format("{}:{}", e.file, e.line); }

const char *statename(State s) {
  switch (s) {
    case State::Initial: return "Initial";
    case State::EntryStart: return "EntryStart";
    case State::EntryEnd: return "EntryEnd";
    case State::InElement: return "InElement";
    case State::Error: return "Error";
    case State::End: return "End";
  }
  return "?";
}

int typeofcode(char code) {
  static const char codes[] = "bBhHiIlLfd";
  const char *p = code ? std::strchr(codes, code) : nullptr;
  return p ? static_cast<int>(p - codes) + 1 : 0;
}

int elementsize(int type) {
  static const int sizes[] = {0, 1, 1, 2, 2, 4, 4, 8, 8, 4, 8};
  return type >= 1 && type <= 10 ? sizes[type] : 0;
}

static void swapelements(unsigned char *p, uint64_t bytes, int size) {
  if (size == 2) {
    for (uint64_t i = 0; i + 2 <= bytes; i += 2) std::swap(p[i], p[i + 1]);
  } else if (size == 4) {
    for (uint64_t i = 0; i + 4 <= bytes; i += 4) {
      uint32_t v;
      std::memcpy(&v, p + i, 4);
      v = __builtin_bswap32(v);
      std::memcpy(p + i, &v, 4);
    }
  } else if (size == 8) {
    for (uint64_t i = 0; i + 8 <= bytes; i += 8) {
      uint64_t v;
      std::memcpy(&v, p + i, 8);
      v = __builtin_bswap64(v);
      std::memcpy(p + i, &v, 8);
    }
  }
}

// Reads the value codes at sig[pos]: the type and whether it is an array.
static int parsecode(std::string_view sig, size_t &pos, bool &isarray, uint64_t where) {
  isarray = sig[pos] == '[';
  if (isarray) ++pos;
  int type = pos < sig.size() ? typeofcode(sig[pos]) : 0;
  if (type == 0) throw FormatError(kSrc, __LINE__, where);
  ++pos;
  return type;
}

// ---- value writers ----

uint64_t FixedSizeWriter::rawwrite(const void *data, uint64_t n) {
  uint64_t k = std::min(remaining, n);
  if (k == 0) return 0;
  uint64_t put = target->write(data, k);
  remaining -= put;
  return put;
}

void FixedSizeWriter::complete() {
  if (remaining != 0) throw IncompleteWriteError(kSrc, __LINE__);
}

void StreamWriter::emit(const unsigned char *data, uint64_t n) {
  unsigned char head[2] = {static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  if (target->writeall(head, 2) < 2 || target->writeall(data, n) < n) throw IOError(kSrc, __LINE__);
}

uint64_t StreamWriter::rawwrite(const void *datap, uint64_t n) {
  if (finished) return 0;
  auto *data = static_cast<const unsigned char *>(datap);
  uint64_t done = 0;
  while (done < n) {
    if (fill == 2 && n - done >= 65534) {
      emit(data + done, 65534);
      done += 65534;
      continue;
    }
    uint64_t k = std::min<uint64_t>(sizeof chunk - fill, n - done);
    std::memcpy(chunk + fill, data + done, k);
    fill += k;
    done += k;
    if (fill == sizeof chunk) {
      emit(chunk + 2, 65534);
      fill = 2;
    }
  }
  partial = (partial + n) % static_cast<uint64_t>(elemsize);
  return n;
}

void StreamWriter::finish() {
  if (finished) return;
  finished = true;
  if (fill > 2) emit(chunk + 2, fill - 2);
  fill = 2;
  if (partial != 0) throw DataLengthError(kSrc, __LINE__);
  static const unsigned char end[2] = {0, 0};
  if (target->writeall(end, 2) < 2) throw IOError(kSrc, __LINE__);
}

// ---- value readers ----

uint64_t FixedSizeReader::rawread(void *buffer, uint64_t n) {
  uint64_t e = std::min(remaining, n) / static_cast<uint64_t>(elemsize);
  if (e == 0) return 0;
  uint64_t got = source->readfully(buffer, elemsize, e);
  uint64_t bytes = got * static_cast<uint64_t>(elemsize);
  remaining -= bytes;
  if (got < e) throw IOError(kSrc, __LINE__);  // the archive ends inside the value
  if (swap) swapelements(static_cast<unsigned char *>(buffer), bytes, elemsize);
  return bytes;
}

void FixedSizeReader::complete() {
  if (remaining != 0) throw StateError(kSrc, __LINE__);
}

uint64_t StreamReader::rawread(void *buffer, uint64_t n) {
  const uint64_t size = static_cast<uint64_t>(elemsize);
  n = n / size * size;
  if (n == 0 || ended) return 0;
  auto *out = static_cast<unsigned char *>(buffer);
  uint64_t copied = static_cast<uint64_t>(carried);
  std::memcpy(out, carry, copied);
  carried = 0;
  while (copied < n && !ended) {
    if (chunkleft == 0) {
      unsigned char head[2];
      if (source->AbstractReader::readfully(head, 2) < 2) throw IOError(kSrc, __LINE__);
      chunkleft = static_cast<uint64_t>(head[0]) << 8 | head[1];
      if (chunkleft == 0) ended = true;
      continue;
    }
    uint64_t k = std::min(chunkleft, n - copied);
    uint64_t got = source->AbstractReader::readfully(out + copied, k);
    copied += got;
    chunkleft -= got;
    if (got < k) throw IOError(kSrc, __LINE__);
  }
  uint64_t whole = copied / size * size;
  carried = static_cast<int>(copied - whole);
  if (carried) {
    if (ended) throw DataLengthError(kSrc, __LINE__);
    std::memcpy(carry, out + whole, static_cast<size_t>(carried));
  }
  if (swap) swapelements(out, whole, elemsize);
  return whole;
}

void StreamReader::complete() {
  if (!ended) throw StateError(kSrc, __LINE__);
}

// ---- writer ----

template <typename T>
static T *storage(sysenv *env) {
  auto *p = static_cast<T *>(sysenv_alloc(env, kSrc, __LINE__, 1, sizeof(T)));
  if (!p) throw std::bad_alloc();
  return p;
}

Writer::Writer(IO::AbstractWriter *target) : target(target), env(target->env) {
  fixed = storage<FixedSizeWriter>(env);
  streamed = static_cast<StreamWriter *>(sysenv_alloc(env, kSrc, __LINE__, 1, sizeof(StreamWriter)));
  uint32_t magic = kMagic;
  if (!streamed || target->writeall(&magic, 4) < 4) {
    sysenv_free(env, kSrc, __LINE__, fixed);
    sysenv_free(env, kSrc, __LINE__, streamed);
    if (!streamed) throw std::bad_alloc();
    throw IOError(kSrc, __LINE__);
  }
}

Writer::~Writer() {
  if (state == State::Error) target->failed = true;
  if (state != State::End && state != State::Error) {
    try {
      close();
    } catch (...) {
      target->failed = true;  // the archive there is incomplete
    }
  }
  if (current) current->~AbstractWriter();
  sysenv_free(env, kSrc, __LINE__, fixed);
  sysenv_free(env, kSrc, __LINE__, streamed);
}

void Writer::put(const void *data, uint64_t n) {
  if (target->writeall(data, n) < n) {
    state = State::Error;
    throw IOError(kSrc, __LINE__);
  }
}

void Writer::closevalue() {
  if (!current) return;
  IO::AbstractWriter *w = current;
  current = nullptr;
  struct Release {
    IO::AbstractWriter *w;
    ~Release() { w->~AbstractWriter(); }
  } release{w};
  try {
    if (w == fixed)
      fixed->complete();
    else
      streamed->finish();
  } catch (...) {
    state = State::Error;  // the archive holds a damaged value
    throw;
  }
}

void Writer::endentry() {
  switch (state) {
    case State::InElement:
      closevalue();
      if (sigpos < siglen) throw StateError(kSrc, __LINE__);
      state = State::Initial;
      break;
    case State::EntryStart:
      if (siglen != 0) throw StateError(kSrc, __LINE__);
      state = State::Initial;
      break;
    case State::EntryEnd:
      state = State::Initial;
      break;
    default:
      break;
  }
}

void Writer::beginentry(std::string_view entryname, std::string_view signature) {
  endentry();
  if (state != State::Initial) return;
  if (entryname.size() > 255 || signature.size() > 255) throw EntryFormatError(kSrc, __LINE__);
  if (entryname.empty() && signature.empty()) {
    static const unsigned char end[2] = {0, 0};
    put(end, 2);
    state = State::End;
    return;
  }
  // A signature that cannot be read back is refused before anything is written.
  for (size_t pos = 0; pos < signature.size();) {
    bool array;
    parsecode(signature, pos, array, 0);
  }
  unsigned char head[2 + 255 + 255];
  size_t n = 0;
  head[n++] = static_cast<unsigned char>(entryname.size());
  if (!entryname.empty()) std::memcpy(head + n, entryname.data(), entryname.size());
  n += entryname.size();
  head[n++] = static_cast<unsigned char>(signature.size());
  if (!signature.empty()) std::memcpy(head + n, signature.data(), signature.size());
  n += signature.size();
  put(head, n);
  if (!entryname.empty()) std::memcpy(name, entryname.data(), entryname.size());
  namelen = entryname.size();
  if (!signature.empty()) std::memcpy(sig, signature.data(), signature.size());
  siglen = signature.size();
  sigpos = 0;
  state = State::EntryStart;
}

void Writer::beginentry(const char *entryname, const char *signature) {
  beginentry(std::string_view(entryname ? entryname : ""), std::string_view(signature ? signature : ""));
}

void Writer::nextvalue() {
  if (state == State::Error || state == State::End) return;
  if (state == State::Initial || state == State::EntryEnd) throw StateError(kSrc, __LINE__);
  if (state == State::InElement) {
    if (!current) throw StateError(kSrc, __LINE__);
    closevalue();
  }
  if (sigpos >= siglen) {
    state = State::EntryEnd;
    return;
  }
  type = parsecode(signature(), sigpos, isarray, 0);
  state = State::InElement;
}

void Writer::beginarray(uint64_t count) {
  nextvalue();
  if (state != State::InElement) throw StateError(kSrc, __LINE__);
  const uint64_t size = static_cast<uint64_t>(elementsize(type));
  if (!isarray) {
    if (count != 1) throw StateError(kSrc, __LINE__);
    current = new (fixed) FixedSizeWriter(target, size);
    return;
  }
  if (count > kMaxFixedLength / size) {
    static const unsigned char streammark = 0xE0;
    put(&streammark, 1);
    current = new (streamed) StreamWriter(target, static_cast<int>(size));
    return;
  }
  uint64_t length = count * size;
  int k = 0;
  while (k < 6 && length >> (5 + 8 * k) != 0) ++k;
  unsigned char prefix[7];
  prefix[0] = static_cast<unsigned char>(k * 32 + (length >> (8 * k)));
  for (int i = 1; i <= k; ++i) prefix[i] = static_cast<unsigned char>(length >> (8 * (k - i)));
  put(prefix, static_cast<uint64_t>(k) + 1);
  current = new (fixed) FixedSizeWriter(target, length);
}

void Writer::beginvalue() {
  nextvalue();
  if (state != State::InElement) return;
  const int size = elementsize(type);
  if (isarray) {
    static const unsigned char streammark = 0xE0;
    put(&streammark, 1);
    current = new (streamed) StreamWriter(target, size);
  } else {
    current = new (fixed) FixedSizeWriter(target, static_cast<uint64_t>(size));
  }
}

void Writer::writevalues(const void *data, int elemsize, uint64_t count) {
  beginarray(count);
  if (elemsize != elementsize(type)) throw StateError(kSrc, __LINE__);
  writebytes(data, count * static_cast<uint64_t>(elemsize));
}

void Writer::writebytes(const void *data, uint64_t n) {
  if (!current) throw StateError(kSrc, __LINE__);
  if (current->writeall(data, n) < n) {
    state = State::Error;
    throw IOError(kSrc, __LINE__);
  }
}

void Writer::writestring(std::string_view text) { writevalues(text.data(), 1, text.size()); }

IO::AbstractWriter &Writer::valuewriter() {
  if (!current) throw StateError(kSrc, __LINE__);
  return *current;
}

void Writer::close() {
  if (state == State::End || state == State::Error) return;
  beginentry(std::string_view(), std::string_view());
  target->flush();
}

// ---- reader ----

Reader::Reader(IO::BufferedReader *source) : source(source), env(source->env) {
  uint32_t magic = 0;
  if (source->AbstractReader::readfully(&magic, 4) < 4) throw IOError(kSrc, __LINE__);
  if (magic == __builtin_bswap32(kMagic))
    swap = true;
  else if (magic != kMagic)
    throw FormatError(kSrc, __LINE__, position() - 4);
  fixed = storage<FixedSizeReader>(env);
  streamed = static_cast<StreamReader *>(sysenv_alloc(env, kSrc, __LINE__, 1, sizeof(StreamReader)));
  if (!streamed) {
    sysenv_free(env, kSrc, __LINE__, fixed);
    throw std::bad_alloc();
  }
}

Reader::~Reader() {
  closevalue(false);
  sysenv_free(env, kSrc, __LINE__, fixed);
  sysenv_free(env, kSrc, __LINE__, streamed);
}

uint64_t Reader::position() const { return source->bytecount + source->consumed; }

void Reader::closevalue(bool check) {
  if (!current) return;
  IO::AbstractReader *r = current;
  current = nullptr;
  struct Release {
    IO::AbstractReader *r;
    ~Release() { r->~AbstractReader(); }
  } release{r};
  if (!check) return;
  if (r == fixed)
    fixed->complete();
  else
    streamed->complete();
}

std::string_view Reader::nextentry() {
  if (ended || state == State::End) return {};
  if (state == State::EntryStart) return signature();
  if (state == State::InElement && sigpos < siglen) throw StateError(kSrc, __LINE__);
  if (state == State::EntryStart || state == State::InElement) closevalue(true);
  int n = source->getc();
  if (n < 0) throw IOError(kSrc, __LINE__);
  if (source->AbstractReader::readfully(namebuf, static_cast<uint64_t>(n)) < static_cast<uint64_t>(n))
    throw IOError(kSrc, __LINE__);
  int s = source->getc();
  if (s < 0) throw IOError(kSrc, __LINE__);
  if (source->AbstractReader::readfully(sig, static_cast<uint64_t>(s)) < static_cast<uint64_t>(s))
    throw IOError(kSrc, __LINE__);
  namelen = static_cast<size_t>(n);
  siglen = static_cast<size_t>(s);
  namebuf[namelen] = 0;
  sig[siglen] = 0;
  sigpos = 0;
  if (n == 0 && s == 0) {
    ended = true;
    state = State::End;
    return {};
  }
  state = State::EntryStart;
  return signature();
}

int Reader::nextvalue() {
  closevalue(true);
  if (state != State::EntryStart && state != State::InElement) throw StateError(kSrc, __LINE__);
  if (sigpos >= siglen) {
    state = State::EntryEnd;
    return 0;
  }
  type = parsecode(signature(), sigpos, isarray, position());
  const int size = elementsize(type);
  if (!isarray) {
    current = new (fixed) FixedSizeReader(source, static_cast<uint64_t>(size), size, swap);
  } else {
    int first = source->getc();
    if (first < 0) throw IOError(kSrc, __LINE__);
    if (first >= 224) {
      current = new (streamed) StreamReader(source, size, swap);
    } else {
      int k = first >> 5;
      uint64_t length = static_cast<uint64_t>(first & 31);
      unsigned char more[7];
      if (source->AbstractReader::readfully(more, static_cast<uint64_t>(k)) < static_cast<uint64_t>(k))
        throw IOError(kSrc, __LINE__);
      for (int i = 0; i < k; ++i) length = length << 8 | more[i];
      if (length % static_cast<uint64_t>(size) != 0 || length > maxlength)
        throw FormatError(kSrc, __LINE__, position());
      current = new (fixed) FixedSizeReader(source, length, size, swap);
    }
  }
  state = State::InElement;
  return type + (isarray ? 256 : 0);
}

uint64_t Reader::read(void *buffer, uint64_t n) {
  if (!current) throw StateError(kSrc, __LINE__);
  return current->read(buffer, n);
}

void Reader::readvaluetostring(std::string &text) {
  if (!current || (type != 1 && type != 2)) throw StateError(kSrc, __LINE__);
  char piece[1024];
  while (uint64_t got = current->read(piece, sizeof piece)) text.append(piece, got);
}

IO::AbstractReader &Reader::valuereader() {
  if (!current) throw StateError(kSrc, __LINE__);
  return *current;
}

uint64_t Reader::valueremaining() const {
  if (!current) return 0;
  return current == fixed ? fixed->remaining : UINT64_MAX;
}

}  // namespace KVR::baio
