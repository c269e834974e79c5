// Record stack: variable-size records stored back to back in a paged byte
// store and read back by index. Records are only appended.
#ifndef KOVRA_CPUB_STKREC_H
#define KOVRA_CPUB_STKREC_H

#include <cstdint>

struct sysenv;
struct bsto;

struct stkrec {
  sysenv *sys;
  uint64_t nrec;
  uint64_t offcap;     // offset-table entries beyond the first
  uint64_t *offsets;   // offsets[i]: start of record i; offsets[nrec]: end of the last
  uint64_t reccap;     // bytes of recbuf
  uint64_t recpos;     // read or write position in recbuf
  uint8_t *recbuf;     // the record being written or read
  bsto *store;         // pages of 32000 bytes
  int32_t writing;
  int32_t reading;
  uint64_t openlen;  // length of the record open for reading
};

stkrec *stkrec_create(sysenv *sys);
void stkrec_destroy(stkrec **stack);
uint64_t stkrec_count(const stkrec *stack);
// Starts a record of exactly length bytes: 0, or 1 when memory is short.
int32_t stkrec_begin(stkrec *stack, uint64_t length);
void stkrec_put(stkrec *stack, uint64_t n, const void *data);
int32_t stkrec_end(stkrec *stack);
void stkrec_open(stkrec *stack, uint64_t i);
void stkrec_get(stkrec *stack, uint64_t n, void *dest);
void stkrec_close(stkrec *stack);

#endif  // KOVRA_CPUB_STKREC_H
