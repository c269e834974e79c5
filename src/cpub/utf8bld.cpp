// UTF-8 text builder.
#include "cpub/utf8bld.h"

#include <cstdio>
#include <cstdlib>

#include "cpub/sysenv.h"

static const char *const kSrc = "src/cpub/utf8bld";

utf8bld *utf8bld_create(sysenv *sys) {
  auto *b = sysenv_callocn<utf8bld>(sys, kSrc, __LINE__, 1);
  if (!b) return nullptr;
  b->sys = sys;
  b->membuf = stream_membufcreate(sys, 256);
  if (b->membuf) b->stream = stream_create(sys, 256, b->membuf, nullptr, stream_membufsink);
  if (b->stream) b->printer = stream_printercreate(sys, b->stream);
  if (!b->printer) {
    utf8bld_destroy(b);
    return nullptr;
  }
  return b;
}

void utf8bld_destroy(utf8bld *b) {
  if (!b) return;
  if (!b->sys) {  // destroyed twice or never made: a broken object
    std::printf("%s(%d)\n", kSrc, __LINE__);
    std::fflush(stdout);
    std::exit(-1);
  }
  stream_printerdestroy(b->printer);
  stream_destroy(b->stream);  // its last write moves buffered text into membuf
  stream_membufdestroy(b->membuf);
  sysenv *sys = b->sys;
  b->sys = nullptr;
  sysenv_free(sys, kSrc, __LINE__, b);
}

int32_t utf8bld_appendf(utf8bld *b, const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  int32_t r = stream_vprintf(b->printer, format, ap);
  va_end(ap);
  return r;
}

const char *utf8bld_getstr(utf8bld *b) { return b ? stream_membufstr(b->membuf) : nullptr; }

void utf8bld_reset(utf8bld *b) {
  if (!b) return;
  stream_membufreset(b->membuf);
  // A failed growth leaves the stream in error; a new text starts afresh, so
  // later reports are not all empty.
  b->stream->error = 0;
  b->stream->fill = 0;
}
