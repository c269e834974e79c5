// Byte readers and writers. Every stream of the library derives from
// AbstractReader or AbstractWriter: a read of 0 bytes means the end of the
// data, a write of 0 bytes means failure, and both are kept in sticky flags.
// Failures beyond that are exceptions (KVR::IO::Error and its subclasses,
// std::bad_alloc); the plain functions at the end of this header never raise.
//
// Streams are allocated through their environment's allocator (make) and
// released by dispose(); a stream never closes or frees the stream it wraps.
// Chains are built innermost first and closed outermost first.
#ifndef KOVRA_CPUB_GIO_H
#define KOVRA_CPUB_GIO_H

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "cpub/sysenv.h"

struct stream;
struct sysfile;
struct tls;

namespace KVR::IO {

// Root of the stream errors: where it was raised.
class Error {
 public:
  Error(const char *file, int line) : file(file), line(line) {}
  const char *file;
  int line;
};
// A writer could not pass its data on, or a close could not complete it.
class OutputError : public Error {
 public:
  using Error::Error;
};
// The source failed while reading (distinct from the end of the data).
class InputError : public Error {
 public:
  using Error::Error;
};
// Compressed data is corrupt, or ends inside a frame or member.
class CorruptDataError : public Error {
 public:
  using Error::Error;
};
// A strict fixed-size stream was closed with bytes outstanding.
class IncompleteIOError : public Error {
 public:
  using Error::Error;
};
class FileOpenError : public Error {
 public:
  using Error::Error;
};

class AbstractReader {
 public:
  explicit AbstractReader(sysenv *env) : env(env) {}
  AbstractReader(const AbstractReader &) = delete;
  AbstractReader &operator=(const AbstractReader &) = delete;

  // Up to n bytes; 0 is the end of the data.
  virtual uint64_t rawread(void *buffer, uint64_t n) = 0;
  virtual void rawclose() {}
  virtual ~AbstractReader() = default;
  // Destroys the object and frees it through its allocator (a no-op for
  // objects that live inside another one).
  virtual void dispose() = 0;

  // Guarded read: 0 when closed, at the end or for n = 0; a result of 0 or an
  // exception sets the end flag.
  uint64_t read(void *buffer, uint64_t n);
  // Reads until n bytes arrived or the reader ended; the bytes delivered.
  uint64_t readfully(void *buffer, uint64_t n);
  // Appends up to n bytes to text; the bytes appended.
  uint64_t readtostring(std::string &text, uint64_t n);
  void close();

  sysenv *env;
  bool closed = false;
  bool eof = false;
  uint64_t bytecount = 0;  // bytes delivered by the guarded read
};

class AbstractWriter {
 public:
  explicit AbstractWriter(sysenv *env) : env(env) {}
  AbstractWriter(const AbstractWriter &) = delete;
  AbstractWriter &operator=(const AbstractWriter &) = delete;

  // Takes up to n bytes; 0 is a failure.
  virtual uint64_t rawwrite(const void *data, uint64_t n) = 0;
  // Completes and releases the target. Runs also on a failed writer, which
  // must then only release.
  virtual void rawclose() {}
  virtual void rawflush() {}
  virtual ~AbstractWriter() = default;
  virtual void dispose() = 0;

  // Guarded write: 0 when failed, closed or for n = 0; a result of 0 or an
  // exception sets the failed flag.
  uint64_t write(const void *data, uint64_t n);
  uint64_t writeall(const void *data, uint64_t n);
  bool writestring(const char *text);
  // Flushes and completes the stream. Raises when that fails or when the
  // writer had failed before: a successful close means every byte went out.
  void close();
  void flush();

  bool failed = false;
  bool closed = false;
  sysenv *env;
  uint64_t bytecount = 0;  // bytes taken by the guarded write
};

// Builds T through env's allocator (std::bad_alloc when out of memory).
template <typename T, typename... Args>
T *make(sysenv *env, Args &&...args) {
  void *p = sysenv_alloc(env, "src/cpub/gio", __LINE__, 1, sizeof(T));
  if (!p) throw std::bad_alloc();
  try {
    return new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    sysenv_free(env, "src/cpub/gio", __LINE__, p);
    throw;
  }
}
// The dispose() of objects built by make.
template <typename T>
void destroy(T *obj) {
  sysenv *env = obj->env;
  obj->~T();
  sysenv_free(env, "src/cpub/gio", __LINE__, obj);
}

// Standard allocator over an environment's allocator; its blocks carry the
// allocation tag of the module that made the allocator.
template <typename T>
struct envallocator {
  using value_type = T;
  explicit envallocator(sysenv *env, const char *tag = "src/cpub/gio") : env(env), tag(tag) {}
  template <typename U>
  envallocator(const envallocator<U> &o) : env(o.env), tag(o.tag) {}
  T *allocate(size_t n) {
    void *p = sysenv_alloc(env, tag, __LINE__, n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T *>(p);
  }
  void deallocate(T *p, size_t) { sysenv_free(env, tag, __LINE__, p); }
  template <typename U>
  bool operator==(const envallocator<U> &o) const { return env == o.env; }
  sysenv *env;
  const char *tag;
};
using envstring = std::basic_string<char, std::char_traits<char>, envallocator<char>>;

// ---- simple adaptors ----

typedef size_t (*readfn)(void *handle, void *buffer, size_t n);
typedef size_t (*writefn)(void *handle, const void *data, size_t n);
typedef void (*closefn)(void *handle);
typedef void (*flushfn)(void *handle);

// Over user functions.
class Reader : public AbstractReader {
 public:
  Reader(sysenv *env, void *handle, readfn readf, closefn closef)
      : AbstractReader(env), handle(handle), readf(readf), closef(closef) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void rawclose() override;
  ~Reader() override;
  void dispose() override { destroy(this); }

  void *handle;
  readfn readf;
  closefn closef;
};

class Writer : public AbstractWriter {
 public:
  Writer(sysenv *env, void *handle, writefn writef, closefn closef, flushfn flushf)
      : AbstractWriter(env), handle(handle), writef(writef), closef(closef), flushf(flushf) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawclose() override;
  void rawflush() override;
  ~Writer() override;
  void dispose() override { destroy(this); }

  void *handle;
  writefn writef;
  closefn closef;
  flushfn flushf;
};

// Over a file object, which the adaptor closes.
class SysfileReader : public AbstractReader {
 public:
  explicit SysfileReader(sysfile *file);
  uint64_t rawread(void *buffer, uint64_t n) override;
  void rawclose() override;
  ~SysfileReader() override;
  void dispose() override { destroy(this); }

  sysfile *file;
};

class SysfileWriter : public AbstractWriter {
 public:
  explicit SysfileWriter(sysfile *file);
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawclose() override;
  void rawflush() override;
  ~SysfileWriter() override;
  void dispose() override { destroy(this); }

  sysfile *file;
};

// Over bytes that the caller keeps alive; not copied.
class StringReader : public AbstractReader {
 public:
  StringReader(std::string_view text, sysenv *env)
      : AbstractReader(env), size(text.size()), data(text.data()) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override {}

  uint64_t size;
  const char *data;
  uint64_t position = 0;
};

class StreamBufferReader : public AbstractReader {
 public:
  StreamBufferReader(sysenv *env, ::stream *s) : AbstractReader(env), s(s) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void dispose() override { destroy(this); }

  ::stream *s;
};

class StreamBufferWriter : public AbstractWriter {
 public:
  StreamBufferWriter(sysenv *env, ::stream *s) : AbstractWriter(env), s(s) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawflush() override;
  void dispose() override { destroy(this); }

  ::stream *s;
};

// At most count bytes of the source. A strict limiter raises
// IncompleteIOError when closed with bytes remaining.
class FixedSizeReader : public AbstractReader {
 public:
  FixedSizeReader(AbstractReader *source, uint64_t count, bool strict)
      : AbstractReader(source->env), source(source), remaining(count), strict(strict) {}
  uint64_t rawread(void *buffer, uint64_t n) override;
  void rawclose() override;
  void dispose() override { destroy(this); }

  AbstractReader *source;
  uint64_t remaining;
  bool strict;
};

// Exactly count bytes to the target: more are refused. A strict limiter
// raises IncompleteIOError when closed short; destroyed short, it marks the
// target failed, since the target then holds incomplete data.
class FixedSizeWriter : public AbstractWriter {
 public:
  FixedSizeWriter(AbstractWriter *target, uint64_t count, bool strict)
      : AbstractWriter(target->env), target(target), remaining(count), strict(strict) {}
  uint64_t rawwrite(const void *data, uint64_t n) override;
  void rawclose() override;
  ~FixedSizeWriter() override;
  void dispose() override { destroy(this); }

  AbstractWriter *target;
  uint64_t remaining;
  bool strict;
};

// ---- buffered streams ----

class BufferedReader : public AbstractReader {
 public:
  BufferedReader(AbstractReader *source, uint64_t bufsize);
  uint64_t rawread(void *buffer, uint64_t n) override;
  ~BufferedReader() override;
  void dispose() override { destroy(this); }

  // Whole elements of size bytes, at most count; a partial element at the end
  // of the data is never delivered.
  virtual uint64_t readelements(void *buffer, uint64_t size, uint64_t count);
  // As readelements, repeated until count elements arrived or the end.
  virtual uint64_t readfully(void *buffer, uint64_t size, uint64_t count);
  using AbstractReader::readfully;

  // Next byte 0..255, or -1 at the end.
  int getc();
  int peekc();
  // Up to and including a newline, at most max bytes, into buffer (max + 1
  // bytes), NUL-terminated; the bytes read.
  uint64_t readline(char *buffer, uint64_t max);
  // The same, appended to text.
  uint64_t readline(std::string &text, uint64_t max);

  AbstractReader *source;
  uint64_t fill = 0;
  uint64_t position = 0;
  uint64_t capacity;
  unsigned char *buffer;
  uint64_t consumed = 0;  // bytes handed out by getc, readline and readelements

 private:
  void refill();
};

class BufferedWriter : public AbstractWriter {
 public:
  BufferedWriter(AbstractWriter *target, uint64_t bufsize);
  uint64_t rawwrite(const void *data, uint64_t n) override { return bufferedwrite(data, n); }
  // Passes the pending bytes on; raises OutputError when the target refused them.
  void rawflush() override;
  ~BufferedWriter() override;
  void dispose() override { destroy(this); }

  virtual uint64_t bufferedwrite(const void *data, uint64_t n);
  virtual void flushbuffer() { tryflush(); }
  // True when nothing is pending afterwards.
  bool tryflush();
  // One character, as the formatting iterator writes it.
  void put(char c) {
    if (failed || closed) return;
    if (pending == capacity) {  // a failed flush left the buffer full: drop the byte
      ok = false;
      return;
    }
    buffer[pending++] = static_cast<unsigned char>(c);
    ++bytecount;
    if (pending == capacity && !tryflush()) ok = false;
  }

  AbstractWriter *target;
  uint64_t pending = 0;
  uint64_t capacity;
  unsigned char *buffer;
  bool ok = true;
};

// Output iterator for the formatting library.
class BufferedWriterIterator {
 public:
  using iterator_category = std::output_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = void;
  using reference = void;

  explicit BufferedWriterIterator(BufferedWriter *w) : w(w) {}
  BufferedWriterIterator &operator*() { return *this; }
  BufferedWriterIterator &operator++() { return *this; }
  BufferedWriterIterator operator++(int) { return *this; }
  BufferedWriterIterator &operator=(char c) {
    w->put(c);
    return *this;
  }

  BufferedWriter *w;
};

// ---- URLs ----

// A URL split into scheme, host, port and path (as index ranges of text).
struct URI {
  URI(sysenv *env, std::string_view url);
  std::string_view scheme() const { return part(schemestart, schemeend); }
  std::string_view host() const { return part(hoststart, hostend); }
  std::string_view port() const { return part(portstart, portend); }
  std::string_view path() const { return part(pathstart, pathend); }
  std::string_view part(size_t a, size_t b) const { return std::string_view(text).substr(a, b - a); }

  envstring text;
  int portnumber = -1;
  size_t schemestart = 0, schemeend = 0;
  size_t hoststart = 0, hostend = 0;
  size_t pathstart = 0, pathend = 0;
  size_t portstart = 0, portend = 0;
};

// The streams of one call, each laid over the one before it; disposed
// outermost first when the chain goes.
class StreamChain {
 public:
  template <typename T>
  T *add(T *s) {
    if constexpr (std::is_base_of_v<AbstractReader, T>)
      readers[nreaders++] = s;
    else
      writers[nwriters++] = s;
    return s;
  }
  // Completes the writers, outermost first; raises when bytes were lost.
  void closewriters() {
    for (int k = nwriters - 1; k >= 0; --k) writers[k]->close();
  }
  ~StreamChain() {
    for (int k = nreaders - 1; k >= 0; --k) readers[k]->dispose();
    for (int k = nwriters - 1; k >= 0; --k) writers[k]->dispose();
  }

 private:
  AbstractReader *readers[4] = {};
  AbstractWriter *writers[4] = {};
  int nreaders = 0, nwriters = 0;
};

}  // namespace KVR::IO

// ---- plain functions; none of them raises unless said ----

void gio_disposereader(KVR::IO::AbstractReader *reader);
void gio_disposewriter(KVR::IO::AbstractWriter *writer);

// Factories: null when out of memory.
KVR::IO::AbstractReader *gio_newreader(sysenv *env, void *handle, KVR::IO::readfn readf,
                                       KVR::IO::closefn closef);
KVR::IO::AbstractWriter *gio_newwriter(sysenv *env, void *handle, KVR::IO::writefn writef,
                                       KVR::IO::closefn closef, KVR::IO::flushfn flushf);
KVR::IO::BufferedReader *gio_newbufferedreader(KVR::IO::AbstractReader *reader, uint64_t bufsize);
KVR::IO::BufferedWriter *gio_newbufferedwriter(KVR::IO::AbstractWriter *writer, uint64_t bufsize);
KVR::IO::AbstractReader *gio_newsysfilereader(sysfile *file);
KVR::IO::AbstractWriter *gio_newsysfilewriter(sysfile *file);
KVR::IO::AbstractReader *gio_newstreambufferreader(sysenv *env, stream *s);
KVR::IO::AbstractWriter *gio_newstreambufferwriter(sysenv *env, stream *s);
KVR::IO::AbstractReader *gio_newfixedsizereader(KVR::IO::AbstractReader *reader, uint64_t count,
                                                int32_t strict);
KVR::IO::AbstractWriter *gio_newfixedsizewriter(KVR::IO::AbstractWriter *writer, uint64_t count,
                                                int32_t strict);

// Byte streams (32 KiB buffer) over a reader or writer; raise std::bad_alloc.
stream *gio_streamfromreader(KVR::IO::AbstractReader *reader);
stream *gio_streamfromwriter(KVR::IO::AbstractWriter *writer);
// Their functions. The read passes exceptions on (the reader ends); the write
// swallows them (the writer fails) and gives 0, seen as a write error.
uint64_t gio_readcb(void *reader, void *buffer, uint64_t n);
uint64_t gio_writecb(void *writer, const void *data, uint64_t n);
// Flushes unless closed or failed; swallows exceptions. 0, or 1 when the
// writer is (or became) failed.
int32_t gio_flushcb(void *writer);
// Does nothing: the stream belongs to the code that made it.
int32_t gio_closecb(void *handle);

// The same functions in the form the file object takes them.
uint64_t gio_sysfileread(KVR::IO::AbstractReader *reader, void *buffer, uint64_t n);
uint64_t gio_sysfilewrite(KVR::IO::AbstractWriter *writer, const void *data, uint64_t n);
int32_t gio_sysfileflush(KVR::IO::AbstractWriter *writer);
void gio_sysfileclose(void *readerorwriter);

// Guarded read and write that swallow exceptions (marking the stream ended or
// failed), and close that reports success.
uint64_t gio_readnothrow(KVR::IO::AbstractReader *reader, void *buffer, uint64_t n);
uint64_t gio_writenothrow(KVR::IO::AbstractWriter *writer, const void *data, uint64_t n);
// 0, or 1 when the close raised (the stream is then failed or closed).
int32_t gio_closereader(KVR::IO::AbstractReader *reader);
int32_t gio_closewriter(KVR::IO::AbstractWriter *writer);

// A client context of the TLS library into *slot; std::bad_alloc when none.
void gio_newtlsclient(tls **slot);

#endif  // KOVRA_CPUB_GIO_H
