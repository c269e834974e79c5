// Buffered input over caller-supplied functions: a callback record, a character
// reader over 16 KiB chunks with push-back, line/column counting and look-ahead
// cursors, and token buffers (with a pool) that collect characters and convert
// them to numbers.
#ifndef KOVRA_CPUB_IOUTILS_H
#define KOVRA_CPUB_IOUTILS_H

#include <cstdint>

struct sysenv;
struct dtoaenv;

typedef uint64_t (*ioutils_readfn)(void *handle, void *buffer, uint64_t n);
typedef uint64_t (*ioutils_writefn)(void *handle, const void *data, uint64_t n);
typedef int32_t (*ioutils_ateoffn)(void *handle);

struct ioutils_callbacks {
  void *handle;
  sysenv *sys;
  ioutils_readfn read;    // up to n bytes; 0 means end of input
  ioutils_writefn write;  // takes up to n bytes, returns how many
  ioutils_ateoffn ateof;  // non-zero once the input is exhausted
};

enum { IOUTILS_CHUNKSIZE = 16384 };

struct ioutils_chunk {
  sysenv *sys;
  uint64_t len;  // bytes in use; for a push-back chunk the tail from the reader's pos
  ioutils_chunk *next;
  ioutils_chunk *prev;
  unsigned char data[IOUTILS_CHUNKSIZE];
};

struct ioutils_reader {
  sysenv *sys;
  ioutils_callbacks *callbacks;
  ioutils_chunk *chunk;  // first chunk not yet read through
  uint64_t pos;
  int32_t eof;
  int32_t count;
  int32_t line;
  int32_t column;
};

struct ioutils_cursor {
  sysenv *sys;
  int32_t eof;
  ioutils_chunk *chunk;
  ioutils_reader *reader;
  uint64_t pos;
  int32_t count;
  int32_t line;
  int32_t column;
};

struct ioutils_token {
  sysenv *sys;
  dtoaenv *dtoa;
  uint64_t textcap;
  char *text;
  uint64_t capacity;
  uint64_t count;
  int32_t *codes;  // entries from count to capacity are 0
};

struct ioutils_tokenpool {
  sysenv *sys;
  ioutils_token **slots;  // slots from count up hold released buffers or NULL
  uint64_t capacity;
  uint64_t count;
};

// Callback record.
ioutils_callbacks *ioutils_cbcreate(sysenv *sys, void *handle, ioutils_readfn read,
                                    ioutils_writefn write, ioutils_ateoffn ateof);
ioutils_callbacks *ioutils_cbcreateat(const char *file, int32_t line, sysenv *sys, void *handle,
                                      ioutils_readfn read, ioutils_writefn write,
                                      ioutils_ateoffn ateof);
uint64_t ioutils_cbread(ioutils_callbacks *cb, void *buffer, uint64_t n);
uint64_t ioutils_cbwrite(ioutils_callbacks *cb, const void *data, uint64_t n);
int32_t ioutils_cbeof(ioutils_callbacks *cb);
void ioutils_cbdestroy(ioutils_callbacks *cb);

// Chunks.
ioutils_chunk *ioutils_chunkcreate(sysenv *sys);
ioutils_chunk *ioutils_chunkprepend(ioutils_chunk *chunk);
ioutils_chunk *ioutils_chunkappend(ioutils_chunk *chunk);
ioutils_chunk *ioutils_chunkfree(ioutils_chunk *chunk);
void ioutils_chunkfreeall(ioutils_chunk *chunk);
int32_t ioutils_chunkislast(const ioutils_chunk *chunk);
int32_t ioutils_chunkisfirst(const ioutils_chunk *chunk);
int32_t ioutils_chunkisfull(const ioutils_chunk *chunk);
ioutils_chunk *ioutils_chunknext(const ioutils_chunk *chunk);
ioutils_chunk *ioutils_chunkprev(const ioutils_chunk *chunk);

// Reader.
ioutils_reader *ioutils_rdcreate(sysenv *sys, ioutils_callbacks *callbacks);
void ioutils_rddestroy(ioutils_reader *reader);
int32_t ioutils_rdgetc(ioutils_reader *reader);
int32_t ioutils_rdpeekc(ioutils_reader *reader);
int32_t ioutils_rdungetc(ioutils_reader *reader, int32_t c);
int32_t ioutils_rdungets(ioutils_reader *reader, const char *text);
void ioutils_rdpos(const ioutils_reader *reader, int32_t *count, int32_t *line);
int32_t ioutils_rdcolumn(const ioutils_reader *reader, int32_t *column);
int32_t ioutils_rdmatch(ioutils_reader *reader, const char *text);
void ioutils_rdskip(ioutils_reader *reader, uint64_t n);
void ioutils_rdcommit(ioutils_reader *reader, const ioutils_cursor *cursor);

// Look-ahead cursor.
ioutils_cursor *ioutils_curcreate(sysenv *sys, ioutils_reader *reader);
int32_t ioutils_curreset(ioutils_cursor *cursor);
void ioutils_curdestroy(ioutils_cursor *cursor);
int32_t ioutils_curgetc(ioutils_cursor *cursor);
void ioutils_curback(ioutils_cursor *cursor, uint64_t n);
void ioutils_curpos(const ioutils_cursor *cursor, int32_t *count, int32_t *line);
int32_t ioutils_curcolumn(const ioutils_cursor *cursor, int32_t *column);
int32_t ioutils_curequal(const ioutils_cursor *a, const ioutils_cursor *b);
void ioutils_curcopy(ioutils_cursor *dest, const ioutils_cursor *src);

// Token buffer.
ioutils_token *ioutils_tokcreate(sysenv *sys);
void ioutils_tokdestroy(ioutils_token *token);
void ioutils_tokclear(ioutils_token *token);
int32_t ioutils_tokgrow(ioutils_token *token);
int32_t ioutils_tokpush(ioutils_token *token, int32_t c);
int32_t ioutils_tokappend(ioutils_token *token, const char *text);
int32_t ioutils_tokpop(ioutils_token *token);
uint64_t ioutils_toklen(const ioutils_token *token);
const char *ioutils_toktext(ioutils_token *token);
int32_t ioutils_tokupper(ioutils_token *token);
int32_t ioutils_toklower(ioutils_token *token);
void ioutils_toktrim(ioutils_token *token);
int32_t ioutils_tokisint(const ioutils_token *token);
int32_t ioutils_toktoint(ioutils_token *token, int32_t *value);
int32_t ioutils_toktolong(ioutils_token *token, int64_t *value);
int32_t ioutils_toktodouble(ioutils_token *token, double *value, int32_t *isinf);

// Token pool.
ioutils_tokenpool *ioutils_poolcreate(sysenv *sys);
void ioutils_pooldestroy(ioutils_tokenpool *pool);
int32_t ioutils_poolacquire(ioutils_tokenpool *pool, ioutils_token **token);
void ioutils_poolrelease(ioutils_tokenpool *pool, ioutils_token **token);

#endif  // KOVRA_CPUB_IOUTILS_H
