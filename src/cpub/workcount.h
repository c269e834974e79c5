// Multi-precision work counter: a signed integer of up to 256 bits held by
// value, for counting work and flops without overflow. Besides ordinary values
// a counter can be Infinity (after an overflow), NaN or Error; these spread
// through arithmetic much like IEEE special values.
#ifndef KOVRA_CPUB_WORKCOUNT_H
#define KOVRA_CPUB_WORKCOUNT_H

#include <cstdint>

enum { WORKCOUNT_MAXLIMBS = 16 };

enum workcount_kind : int32_t {
  WORKCOUNT_NORMAL = 0,
  WORKCOUNT_INFINITY = 1,
  WORKCOUNT_NAN = 2,
  WORKCOUNT_ERROR = 3,
};

struct workcount {
  uint32_t limbs[WORKCOUNT_MAXLIMBS];  // base-65536 digits, least significant first
  int16_t len;                         // limbs in use; 0 means zero; limbs[len-1] != 0
  int16_t sign;                        // +1 or -1; zero is +1
  int32_t kind;                        // workcount_kind
};

void workcount_init(workcount *a);
void workcount_copy(workcount *a, const workcount *b);
void workcount_setu64(workcount *a, uint64_t v);
void workcount_seti64(workcount *a, int64_t v);
void workcount_seti32(workcount *a, int32_t v);

// -1, 0, +1 from sign, len and limbs only.
int32_t workcount_compare(const workcount *a, const workcount *b);

void workcount_addsigned(workcount *a, const workcount *b, int16_t s);
void workcount_add(workcount *a, const workcount *b);
void workcount_sub(workcount *a, const workcount *b);
void workcount_sum(workcount *c, const workcount *a, const workcount *b);
void workcount_mul(workcount *a, const workcount *b);
// a = floor(a / b) for b > 0; NaN for b <= 0.
void workcount_div(workcount *a, const workcount *b);
// q = floor(r / b), r = r mod b, for r >= 0 and b > 0.
void workcount_divmod(workcount *q, workcount *r, const workcount *b);

void workcount_addu64(workcount *a, uint64_t v);
void workcount_subu64(workcount *a, uint64_t v);
void workcount_mulu64(workcount *a, uint64_t v);
void workcount_divu64(workcount *a, uint64_t v);
void workcount_addi64(workcount *a, int64_t v);
void workcount_addmuli32(workcount *a, int32_t x, int32_t y);
void workcount_submuli32(workcount *a, int32_t x, int32_t y);
void workcount_muli32(workcount *a, int32_t x);

double workcount_todouble(const workcount *a);
// floor(log2 |a|); -1 for zero.
int32_t workcount_log2(const workcount *a);

// Text of a: mode 0 upper-case hex, 1 decimal, 2 limbs as "h:...:l".
// Returns the characters written (0 when the text did not fit); for the
// special kinds the length of the word plus one.
int32_t workcount_format(int32_t mode, int64_t size, char *buffer, const workcount *a);

#endif  // KOVRA_CPUB_WORKCOUNT_H
