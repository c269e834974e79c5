// UTF-8 text builder: the formatted text of every report. Text is formatted by
// the extended format engine into a 256-byte writing stream that drains into a
// growing memory buffer.
//
// Use it as: utf8bld_reset; utf8bld_appendf ...; stream_flush(builder->stream);
// utf8bld_getstr.
#ifndef KOVRA_CPUB_UTF8BLD_H
#define KOVRA_CPUB_UTF8BLD_H

#include <cstdint>

#include "cpub/stream.h"

struct sysenv;

struct utf8bld {
  sysenv *sys;  // NULL only after destruction
  stream_membuf *membuf;
  struct stream *stream;
  stream_printer *printer;
};

utf8bld *utf8bld_create(sysenv *sys);
void utf8bld_destroy(utf8bld *b);
int32_t utf8bld_appendf(utf8bld *b, const char *format, ...);
// The text gathered in the memory buffer (not what still waits in the stream).
const char *utf8bld_getstr(utf8bld *b);
// Empties the text and clears a write error left by a failed growth.
void utf8bld_reset(utf8bld *b);

#endif  // KOVRA_CPUB_UTF8BLD_H
