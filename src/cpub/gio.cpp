/*
 * Moves bytes through chains of reader and writer objects, where a wrapper pulls from or pushes
 * into the object inside it. Callers use the guarded read, write and close, which test the sticky
 * flags, call the virtual raw functions of the concrete class and record byte counts, end and
 * failure. Limiters and buffered classes call the guarded functions of the stream they wrap, so a
 * failure marks the layers it passes through. Outer streams must be closed and destroyed before
 * the ones they wrap, because both steps can still push bytes or a failure mark inwards. The plain
 * functions at the end build these objects, act as stream callbacks and turn exceptions into
 * status values or null.
 */
#include "cpub/gio.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>

#include "cpub/stream.h"
#include "cpub/sysfile.h"
#include "cpub/tlsload.h"

// Source name carried by the errors raised here and by the allocations made here, paired with
// __LINE__.
static const char *const kSrc = "src/cpub/gio";

namespace KVR::IO {

// ---- roots ----

uint64_t AbstractReader::read(void *buffer, uint64_t n) {
  if (closed || eof || n == 0) return 0;
  uint64_t got;
  try {
    got = rawread(buffer, n);
  } catch (...) {
    eof = true;
    throw;
  }
  bytecount += got;
  // A short count is normal and leaves the reader open; only a count of 0 ends it.
  if (got == 0) eof = true;
  return got;
}

uint64_t AbstractReader::readfully(void *buffer, uint64_t n) {
  auto *p = static_cast<unsigned char *>(buffer);
  uint64_t done = 0;
  while (done < n && !closed && !eof) done += read(p + done, n - done);
  return done;
}

// Reads through a small stack piece, so text grows by what arrives and not by n. A caller may
// therefore pass a huge n to read up to the end. If a read raises, the pieces appended before it
// stay in text.
uint64_t AbstractReader::readtostring(std::string &text, uint64_t n) {
  char piece[1024];
  uint64_t done = 0;
  while (done < n && !closed && !eof) {
    uint64_t got = read(piece, std::min<uint64_t>(sizeof piece, n - done));
    text.append(piece, got);
    done += got;
  }
  return done;
}

// The flag is set after rawclose(), so a reader whose rawclose() raises still counts as open and a
// second close() tries again. AbstractWriter::close() uses the opposite order.
void AbstractReader::close() {
  if (closed) return;
  rawclose();
  closed = true;
}

uint64_t AbstractWriter::write(const void *data, uint64_t n) {
  if (failed || closed || n == 0) return 0;
  uint64_t put;
  try {
    put = rawwrite(data, n);
  } catch (...) {
    failed = true;
    throw;
  }
  bytecount += put;
  if (put == 0) failed = true;
  return put;
}

uint64_t AbstractWriter::writeall(const void *data, uint64_t n) {
  auto *p = static_cast<const unsigned char *>(data);
  uint64_t done = 0;
  while (done < n && !failed && !closed) done += write(p + done, n - done);
  return done;
}

// text must be NUL-terminated. An empty text gives true whatever the state of the writer, since 0
// of 0 bytes were written.
bool AbstractWriter::writestring(const char *text) {
  uint64_t n = std::strlen(text);
  return writeall(text, n) == n;
}

void AbstractWriter::close() {
  if (closed) return;
  // Set before any work, so the writer counts as closed even when this call raises, and a repeated
  // call returns quietly. A rawflush() reached from here therefore sees closed as true.
  closed = true;
  std::exception_ptr error;
  if (!failed) {
    try {
      rawflush();
    } catch (...) {
      failed = true;
      error = std::current_exception();
    }
  }
  // Runs even after a failed flush, because the target must be released in every case.
  try {
    rawclose();
  } catch (...) {
    failed = true;
    // The first error is the one reported; a flush error is not replaced by a close error that
    // follows it.
    if (!error) error = std::current_exception();
  }
  if (error) std::rethrow_exception(error);
  // Reached when an earlier write failed and neither step above raised, so that old failure still
  // reaches the caller.
  if (failed) throw OutputError(kSrc, __LINE__);
}

// Quietly does nothing on a failed writer; such a failure shows in the flag or when close()
// raises.
void AbstractWriter::flush() {
  if (closed || failed) return;
  rawflush();
}

// ---- simple adaptors ----

uint64_t Reader::rawread(void *buffer, uint64_t n) { return readf(handle, buffer, n); }
void Reader::rawclose() {
  if (closef) closef(handle);
}
Reader::~Reader() {
  // The closed test keeps closef from running a second time after a successful close().
  if (closef && !closed) closef(handle);
}

uint64_t Writer::rawwrite(const void *data, uint64_t n) { return writef(handle, data, n); }
void Writer::rawclose() {
  if (closef) closef(handle);
}
void Writer::rawflush() {
  if (flushf) flushf(handle);
}
Writer::~Writer() {
  if (failed || closed) return;
  if (flushf) flushf(handle);
  if (closef) closef(handle);
}

// The environment comes from the file object, so file must not be null.
SysfileReader::SysfileReader(sysfile *file) : AbstractReader(file->sys), file(file) {}
uint64_t SysfileReader::rawread(void *buffer, uint64_t n) {
  int32_t status = 0;
  uint64_t got = sysfile_read(file, buffer, n, &status);
  // The end-of-file status is no error: the bytes that came with it are still delivered.
  if (status && status != SYSFILE_EOF) throw InputError(kSrc, __LINE__);
  return got;
}
void SysfileReader::rawclose() { sysfile_close(&file); }
SysfileReader::~SysfileReader() { sysfile_close(&file); }

SysfileWriter::SysfileWriter(sysfile *file) : AbstractWriter(file->sys), file(file) {}
// All or nothing: a nonzero status raises, otherwise the whole of n is reported as taken.
uint64_t SysfileWriter::rawwrite(const void *data, uint64_t n) {
  int32_t status = 0;
  sysfile_write(file, data, 1, n, &status);
  if (status) throw OutputError(kSrc, __LINE__);
  return n;
}
void SysfileWriter::rawflush() {
  if (sysfile_flush(file)) throw OutputError(kSrc, __LINE__);
}
void SysfileWriter::rawclose() {
  // On a writer that already failed, the close status is ignored, because AbstractWriter::close()
  // raises for the earlier failure anyway.
  if (sysfile_close(&file) && !failed) throw OutputError(kSrc, __LINE__);
}
SysfileWriter::~SysfileWriter() {
  // A failed file object still holds its buffer and handle: release them.
  if (!closed && !failed) sysfile_flush(file);
  sysfile_close(&file);
}

uint64_t StringReader::rawread(void *buffer, uint64_t n) {
  uint64_t k = std::min(size - position, n);
  // An empty view may have a null data pointer, which memcpy must not be given even for 0 bytes.
  if (k) std::memcpy(buffer, data + position, k);
  position += k;
  return k;
}

uint64_t StreamBufferReader::rawread(void *buffer, uint64_t n) { return stream_read(s, buffer, n); }
uint64_t StreamBufferWriter::rawwrite(const void *data, uint64_t n) { return stream_write(s, data, n); }
void StreamBufferWriter::rawflush() {
  if (stream_flush(s)) throw OutputError(kSrc, __LINE__);
}

uint64_t FixedSizeReader::rawread(void *buffer, uint64_t n) {
  uint64_t k = std::min(remaining, n);
  // Returning 0 makes the guarded read end this limiter, while a source with more data stays open
  // for its next user.
  if (k == 0 || source->closed || source->eof) return 0;
  uint64_t got = source->read(buffer, k);
  remaining -= got;
  return got;
}
void FixedSizeReader::rawclose() {
  if (strict && !closed && remaining > 0) throw IncompleteIOError(kSrc, __LINE__);
}

// With count 10, a writeall of 12 bytes passes 10 on; the next write finds remaining at 0 and
// returns 0, which marks this limiter failed. writeall then gives 10 and close() raises
// OutputError. The target itself is not marked.
uint64_t FixedSizeWriter::rawwrite(const void *data, uint64_t n) {
  uint64_t k = std::min(remaining, n);
  if (k == 0 || target->failed || target->closed) return 0;
  uint64_t put = target->write(data, k);
  remaining -= put;
  return put;
}
void FixedSizeWriter::rawclose() {
  if (strict && !failed && remaining > 0) throw IncompleteIOError(kSrc, __LINE__);
}
FixedSizeWriter::~FixedSizeWriter() {
  // A destructor should not raise, so the shortfall is recorded in the target, which must still be
  // alive here.
  if (strict && !failed && !closed && remaining > 0) target->failed = true;
}

// ---- buffered reader ----

BufferedReader::BufferedReader(AbstractReader *source, uint64_t bufsize)
    : AbstractReader(source->env), source(source), capacity(bufsize) {
  // Not cleared: only bytes below fill are ever read (clearing the megabyte of
  // a file reader cost more than reading a small file).
  buffer = static_cast<unsigned char *>(sysenv_alloc(env, kSrc, __LINE__, std::max<uint64_t>(bufsize, 1), 1));
  // Raising from the constructor means the destructor does not run; make() then frees the object's
  // own memory.
  if (!buffer) throw std::bad_alloc();
}

BufferedReader::~BufferedReader() { sysenv_free(env, kSrc, __LINE__, buffer); }

// Replaces the buffer contents, but only once they are used up. It sets eof itself because getc,
// peekc and readline do not pass through the guarded read that would otherwise do it.
void BufferedReader::refill() {
  if (closed || position < fill) return;
  position = 0;
  fill = 0;
  if (!source->closed && !source->eof && capacity > 0) fill = source->read(buffer, capacity);
  if (fill == 0) eof = true;
}

// Gives out buffered bytes first, without touching the source, so the result can be shorter than n
// while more data exists. These bytes are counted in bytecount by read(), not in consumed.
uint64_t BufferedReader::rawread(void *out, uint64_t n) {
  uint64_t avail = fill - position;
  if (avail > 0) {
    uint64_t k = std::min(avail, n);
    std::memcpy(out, buffer + position, k);
    position += k;
    if (position == fill) position = fill = 0;
    return k;
  }
  if (n < capacity) {
    refill();
    uint64_t k = std::min(fill - position, n);
    std::memcpy(out, buffer + position, k);
    position += k;
    return k;
  }
  // The buffer is empty and the request is at least as large as it, so the bytes go straight to
  // the caller and save a copy.
  return source->read(out, n);
}

int BufferedReader::getc() {
  if (position == fill) refill();
  if (position == fill) return -1;
  ++consumed;
  return buffer[position++];
}

int BufferedReader::peekc() {
  if (position == fill) refill();
  if (position == fill) return -1;
  return buffer[position];
}

// Copies one buffered stretch per round, so a line may span several refills. With "ab\ncd"
// buffered and max 10, the newline is at offset 2, k becomes 3 and "ab\n" is returned, leaving
// "cd". A line cut by max or by the end of the data comes back without a newline, and 0 means no
// bytes were read.
uint64_t BufferedReader::readline(char *out, uint64_t max) {
  uint64_t done = 0;
  while (done < max) {
    if (position == fill) refill();
    if (position == fill) break;
    uint64_t k = std::min(fill - position, max - done);
    auto *nl = static_cast<unsigned char *>(std::memchr(buffer + position, '\n', k));
    if (nl) k = static_cast<uint64_t>(nl - (buffer + position)) + 1;
    std::memcpy(out + done, buffer + position, k);
    position += k;
    consumed += k;
    done += k;
    if (nl) break;
  }
  out[done] = 0;
  return done;
}

uint64_t BufferedReader::readline(std::string &text, uint64_t max) {
  uint64_t done = 0;
  while (done < max) {
    if (position == fill) refill();
    if (position == fill) break;
    uint64_t k = std::min(fill - position, max - done);
    auto *nl = static_cast<unsigned char *>(std::memchr(buffer + position, '\n', k));
    if (nl) k = static_cast<uint64_t>(nl - (buffer + position)) + 1;
    text.append(reinterpret_cast<char *>(buffer + position), k);
    position += k;
    consumed += k;
    done += k;
    if (nl) break;
  }
  return done;
}

// Fills out from the buffer, then from the source, and returns only whole elements. Bytes of a
// split element go back into the buffer and are taken out of consumed again.
uint64_t BufferedReader::readelements(void *outp, uint64_t size, uint64_t count) {
  if (size == 0 || count == 0) return 0;
  auto *out = static_cast<unsigned char *>(outp);
  // Keeps size * count from overflowing; a larger count is simply cut.
  count = std::min(count, UINT64_MAX / size);
  const uint64_t want = size * count;
  // Puts bytes of a partial element back in front of the buffered bytes.
  auto putback = [&](const unsigned char *p, uint64_t k) {
    uint64_t avail = fill - position;
    // Bytes of a partial element can exceed the buffer when elements are larger than it: with a
    // capacity of 4 and 8-byte elements, 6 stray bytes grow the buffer to 6.
    if (k + avail > capacity) {
      auto *grown = static_cast<unsigned char *>(sysenv_alloc(env, kSrc, __LINE__, k + avail, 1));
      if (!grown) throw std::bad_alloc();
      std::memcpy(grown + k, buffer + position, avail);
      sysenv_free(env, kSrc, __LINE__, buffer);
      buffer = grown;
      capacity = k + avail;
    } else {
      std::memmove(buffer + k, buffer + position, avail);
    }
    std::memcpy(buffer, p, k);
    position = 0;
    fill = k + avail;
  };

  // Afterwards either the request is met or the buffer is empty, so the direct read below cannot
  // overtake buffered bytes.
  uint64_t copied = std::min(fill - position, want);
  std::memcpy(out, buffer + position, copied);
  position += copied;
  consumed += copied;
  if (position == fill) position = fill = 0;
  if (copied == want) return count;

  if (want - copied >= capacity) {
    uint64_t got = source->closed || source->eof ? 0 : source->read(out + copied, want - copied);
    copied += got;
    consumed += got;
    if (copied < want && (source->closed || source->eof)) eof = true;
    // With 4-byte elements and 10 bytes copied, part is 2: those 2 bytes return to the buffer and
    // 2 elements are delivered.
    uint64_t part = copied % size;
    if (part) {
      putback(out + copied - part, part);
      copied -= part;
      consumed -= part;
    }
    // May be 0 without eof being set, when the source gave less than one element; readfully then
    // calls again and the kept bytes are used first.
    return copied / size;
  }

  for (;;) {
    uint64_t avail = fill - position;
    uint64_t rest = want - copied;
    uint64_t part = copied % size;
    uint64_t k = 0;
    if (avail >= rest) {
      k = rest;
    } else if (part + avail >= size) {
      // Takes just enough to end on an element boundary. With size 4, part 1 and avail 6, k is 7 /
      // 4 * 4 - 1 = 3, which completes one element and leaves 3 bytes buffered.
      k = (part + avail) / size * size - part;
    } else if (source->closed || source->eof) {
      eof = true;
      if (part) {
        putback(out + copied - part, part);
        copied -= part;
        consumed -= part;
      }
      return copied / size;
    } else if (fill == capacity && position == 0) {
      // An element larger than the buffer: take the buffer whole.
      k = avail;
    } else {
      // Moves the leftover to the front so that the read has room behind it. If the source gives 0
      // bytes its eof is set, and the next round takes the branch for an ended source.
      std::memmove(buffer, buffer + position, avail);
      position = 0;
      fill = avail;
      fill += source->read(buffer + fill, capacity - fill);
      continue;
    }
    std::memcpy(out + copied, buffer + position, k);
    position += k;
    consumed += k;
    copied += k;
    if (position == fill) position = fill = 0;
    if (copied % size == 0) return copied / size;
  }
}

uint64_t BufferedReader::readfully(void *outp, uint64_t size, uint64_t count) {
  auto *out = static_cast<unsigned char *>(outp);
  uint64_t done = 0;
  while (done < count && !eof && !closed) done += readelements(out + done * size, size, count - done);
  return done;
}

// ---- buffered writer ----

BufferedWriter::BufferedWriter(AbstractWriter *target, uint64_t bufsize)
    : AbstractWriter(target->env), target(target), capacity(bufsize) {
  if (bufsize == 0) throw std::bad_alloc();  // would make no progress
  buffer = static_cast<unsigned char *>(sysenv_calloc(env, kSrc, __LINE__, bufsize, 1));
  if (!buffer) throw std::bad_alloc();
}

BufferedWriter::~BufferedWriter() {
  // Last chance for the pending bytes when close() was not called. Nothing may escape a
  // destructor, so a short write is left as a mark on the target, which must outlive this object.
  if (!failed && !closed && pending > 0) {
    try {
      uint64_t put = target->writeall(buffer, pending);
      if (put < pending) target->failed = true;
    } catch (...) {
      // The target is marked failed by its guarded write.
    }
  }
  sysenv_free(env, kSrc, __LINE__, buffer);
}

bool BufferedWriter::tryflush() {
  if (failed || closed) return false;
  if (pending == 0) return true;
  uint64_t put = target->writeall(buffer, pending);
  if (put == pending) {
    pending = 0;
    return true;
  }
  // Unsent bytes move to the front to keep their order: with 10 pending and 6 taken, the last 4
  // stay pending.
  std::memmove(buffer, buffer + put, pending - put);
  pending -= put;
  return false;
}

// Cannot use tryflush(), which refuses once closed is set, and close() sets it before flushing.
void BufferedWriter::rawflush() {
  if (failed) return;
  if (pending > 0) {
    uint64_t put = target->writeall(buffer, pending);
    std::memmove(buffer, buffer + put, pending - put);
    pending -= put;
    if (pending) ok = false;
  }
  // ok never returns to true, so bytes dropped or refused earlier raise here even if everything
  // still pending went out.
  if (!ok) throw OutputError(kSrc, __LINE__);
}

uint64_t BufferedWriter::bufferedwrite(const void *datap, uint64_t n) {
  if (failed || closed) return 0;
  auto *data = static_cast<const unsigned char *>(datap);
  uint64_t room = capacity - pending;
  // Strictly greater, so a write that fills the buffer exactly is passed on at once and put()
  // normally finds a free place.
  if (room > n) {
    std::memcpy(buffer + pending, data, n);
    pending += n;
    return n;
  }
  // With capacity 8, 5 bytes pending and n 14: 3 bytes fill the buffer and 8 go out, then one
  // block of 8 goes straight to the target and the last 3 are buffered.
  uint64_t taken = 0;
  if (pending > 0) {
    std::memcpy(buffer + pending, data, room);
    taken = room;
    pending = capacity;
    uint64_t put = target->writeall(buffer, capacity);
    if (put < capacity) {
      ok = false;
      std::memmove(buffer, buffer + put, capacity - put);
      pending = capacity - put;
      // Reports only the bytes now held in the buffer; if that is 0, the guarded write marks this
      // writer failed.
      return taken;
    }
    pending = 0;
  }
  uint64_t blocks = (n - taken) / capacity * capacity;
  if (blocks > 0) {
    uint64_t put = target->writeall(data + taken, blocks);
    if (put < blocks) {
      ok = false;
      return taken + put;
    }
    taken += blocks;
  }
  std::memcpy(buffer, data + taken, n - taken);
  pending = n - taken;
  return n;
}

// ---- URLs ----

URI::URI(sysenv *env, std::string_view url) : text(url, envallocator<char>(env)) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] != '.' && text[i] != '/' && text[i] != ':' && text[i] != '\0') ++i;
  // A colon counts as the end of a scheme only when "//" follows. In "host:80/x" it does not, so
  // hoststart stays 0 and the same colon then introduces the port.
  if (i < n && text[i] == ':' && text.compare(i + 1, 2, "//") == 0) {
    schemeend = i;
    i += 3;
    hoststart = i;
  }
  while (i < n && text[i] != '\0' && text[i] != '/' && text[i] != ':') ++i;
  hostend = i;
  if (i < n && text[i] == ':') {
    portstart = ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    portend = i;
  }
  // The path leaves out its leading slash and runs to the end of the text, including any query. It
  // stays empty if something other than a slash follows the host or port.
  if (i < n && text[i] == '/') {
    pathstart = i + 1;
    pathend = n;
  }
}

}  // namespace KVR::IO

using namespace KVR::IO;

void gio_disposereader(AbstractReader *reader) { reader->dispose(); }
void gio_disposewriter(AbstractWriter *writer) { writer->dispose(); }

// The env argument goes to make() for the allocation and is not forwarded to the constructor, so
// factories whose class needs it pass it twice. Only std::bad_alloc becomes null; other exceptions
// pass through.
template <typename T, typename... Args>
static T *nothrowmake(sysenv *env, Args &&...args) {
  try {
    return make<T>(env, std::forward<Args>(args)...);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

AbstractReader *gio_newreader(sysenv *env, void *handle, readfn readf, closefn closef) {
  return nothrowmake<Reader>(env, env, handle, readf, closef);
}
AbstractWriter *gio_newwriter(sysenv *env, void *handle, writefn writef, closefn closef,
                              flushfn flushf) {
  return nothrowmake<Writer>(env, env, handle, writef, closef, flushf);
}
BufferedReader *gio_newbufferedreader(AbstractReader *reader, uint64_t bufsize) {
  return nothrowmake<BufferedReader>(reader->env, reader, bufsize);
}
// Also null for a bufsize of 0, which the constructor rejects with std::bad_alloc.
BufferedWriter *gio_newbufferedwriter(AbstractWriter *writer, uint64_t bufsize) {
  return nothrowmake<BufferedWriter>(writer->env, writer, bufsize);
}
// On a null result no adaptor exists, so the file stays open and remains the caller's to close.
AbstractReader *gio_newsysfilereader(sysfile *file) {
  return nothrowmake<SysfileReader>(file->sys, file);
}
AbstractWriter *gio_newsysfilewriter(sysfile *file) {
  return nothrowmake<SysfileWriter>(file->sys, file);
}
AbstractReader *gio_newstreambufferreader(sysenv *env, stream *s) {
  return nothrowmake<StreamBufferReader>(env, env, s);
}
AbstractWriter *gio_newstreambufferwriter(sysenv *env, stream *s) {
  return nothrowmake<StreamBufferWriter>(env, env, s);
}
AbstractReader *gio_newfixedsizereader(AbstractReader *reader, uint64_t count, int32_t strict) {
  return nothrowmake<FixedSizeReader>(reader->env, reader, count, strict != 0);
}
AbstractWriter *gio_newfixedsizewriter(AbstractWriter *writer, uint64_t count, int32_t strict) {
  return nothrowmake<FixedSizeWriter>(writer->env, writer, count, strict != 0);
}

// The handle must have been passed as an AbstractReader pointer, because the cast from void *
// cannot adjust a pointer to another type.
uint64_t gio_readcb(void *reader, void *buffer, uint64_t n) {
  return static_cast<AbstractReader *>(reader)->read(buffer, n);
}

uint64_t gio_writecb(void *writer, const void *data, uint64_t n) {
  auto *w = static_cast<AbstractWriter *>(writer);
  try {
    return w->write(data, n);
  } catch (...) {
    w->failed = true;
    return 0;
  }
}

int32_t gio_flushcb(void *writer) {
  auto *w = static_cast<AbstractWriter *>(writer);
  // Tested before failed, so a closed writer reports 0 even if it had failed.
  if (w->closed) return 0;
  if (w->failed) return 1;
  try {
    // Calls rawflush() directly in order to set failed when it raises, which flush() does not do.
    w->rawflush();
  } catch (...) {
    w->failed = true;
  }
  return w->failed ? 1 : 0;
}

int32_t gio_closecb(void *) { return 0; }

stream *gio_streamfromreader(AbstractReader *reader) {
  // The stream holds the bare reader pointer as its handle, so the reader must stay alive as long
  // as the stream may read. The null write function marks it as input only.
  stream *s = stream_create(reader->env, 32768, reader, gio_readcb, nullptr);
  if (!s) throw std::bad_alloc();
  return s;
}

stream *gio_streamfromwriter(AbstractWriter *writer) {
  stream *s = stream_create(writer->env, 32768, writer, nullptr, gio_writecb);
  if (!s) throw std::bad_alloc();
  return s;
}

uint64_t gio_sysfileread(AbstractReader *reader, void *buffer, uint64_t n) {
  return gio_readcb(reader, buffer, n);
}
uint64_t gio_sysfilewrite(AbstractWriter *writer, const void *data, uint64_t n) {
  return gio_writecb(writer, data, n);
}
int32_t gio_sysfileflush(AbstractWriter *writer) { return gio_flushcb(writer); }
void gio_sysfileclose(void *) {}

// A failure looks like the end of the data to the caller, and since read() has set eof, later
// calls also give 0.
uint64_t gio_readnothrow(AbstractReader *reader, void *buffer, uint64_t n) {
  try {
    return reader->read(buffer, n);
  } catch (...) {
    return 0;
  }
}

uint64_t gio_writenothrow(AbstractWriter *writer, const void *data, uint64_t n) {
  return gio_writecb(writer, data, n);
}

int32_t gio_closereader(AbstractReader *reader) {
  try {
    reader->close();
    return 0;
  } catch (...) {
    return 1;
  }
}

// Gives 1 also for a writer that failed before this call. A second call gives 0 whatever the first
// one gave, because the writer is by then closed.
int32_t gio_closewriter(AbstractWriter *writer) {
  try {
    writer->close();
    return 0;
  } catch (...) {
    return 1;
  }
}

void gio_newtlsclient(tls **slot) {
  *slot = tlsload_client();
  // The slot has been overwritten by now, so it holds null when this raises.
  if (!*slot) throw std::bad_alloc();
}
