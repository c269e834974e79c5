#include "api/kovrarjson.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <string_view>

#include "api/kovra.h"
#include "api/kovraacc.h"
#include "api/kovradat.h"
#include "api/kovradef.h"
#include "api/kovraio.h"
#include "api/kovrasol.h"
#include "api/kovrasys.h"
#include "api/msgtxt.h"
#include "api/rescode.h"
#include "cpub/dtoaenv.h"
#include "cpub/stream.h"
#include "cpub/sysfile.h"

static const char *const kSrc = "src/api/kovrarjson";

// The errors of the tokenizer, at the position of the next unread byte.
#define JSON_SYNTAX() rescode_report_err_json_syntax(kSrc, __LINE__, task, r->line, r->column)
#define JSON_STRING() rescode_report_err_json_string(kSrc, __LINE__, task, r->line, r->column)
#define JSON_OVERFLOW() \
  rescode_report_err_json_number_overflow(kSrc, __LINE__, task, r->line, r->column)
#define JSON_FORMAT() rescode_report_err_json_format(kSrc, __LINE__, task, r->line, r->column)
#define JSON_SPACE() rescode_report_err_space(kSrc, __LINE__, task)

// ---------------------------------------------------------------- input functions

uint64_t kovrarjson_filereadfunc(void *file, void *buffer, uint64_t n) {
  int32_t status = 0;
  const uint64_t got = sysfile_read(static_cast<sysfile *>(file), buffer, n, &status);
  return status != 0 && status != SYSFILE_EOF ? 0 : got;
}

uint64_t kovrarjson_stringreadfunc(void *handle, void *buffer, uint64_t n) {
  auto *h = static_cast<jsonstring *>(handle);
  const uint64_t k = std::min(h->length - h->position, n);
  std::memcpy(buffer, h->text + h->position, k);
  h->position += k;
  return k;
}

// ---------------------------------------------------------------- bytes

namespace {

int32_t peek(jsonreader *r) { return stream_peekc(r->s); }

void advance(jsonreader *r) {
  const int32_t c = stream_getc(r->s);
  if (c == '\n') {
    ++r->line;
    r->column = 1;
  } else if (c >= 0) {
    ++r->column;
  }
}

bool isdecimal(int32_t c) { return c >= '0' && c <= '9'; }

int32_t hexvalue(int32_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool pushutf8(jarray<char> &out, uint32_t code) {
  auto put = [&](uint32_t b) { return out.push(static_cast<char>(b)); };
  if (code < 0x80) return put(code);
  if (code < 0x800) return put(0xC0 | (code >> 6)) && put(0x80 | (code & 0x3F));
  if (code < 0x10000)
    return put(0xE0 | (code >> 12)) && put(0x80 | ((code >> 6) & 0x3F)) &&
           put(0x80 | (code & 0x3F));
  return put(0xF0 | (code >> 18)) && put(0x80 | ((code >> 12) & 0x3F)) &&
         put(0x80 | ((code >> 6) & 0x3F)) && put(0x80 | (code & 0x3F));
}

// The four hex digits of a "\u" escape; -1 when one is missing.
int32_t readhex4(jsonreader *r) {
  int32_t code = 0;
  for (int k = 0; k < 4; ++k) {
    const int32_t h = hexvalue(peek(r));
    if (h < 0) return -1;
    code = code * 16 + h;
    advance(r);
  }
  return code;
}

// A string after its opening quote up to and including the closing one.
// Reading (out given) fails with the string error and applies the surrogate
// rule; skipping fails with the syntax error and checks only hex digits.
KVRrescode_enum scanstring(kvrtaskt *task, jsonreader *r, jarray<char> *out) {
  const bool skip = out == nullptr;
  auto fail = [&]() { return skip ? JSON_SYNTAX() : JSON_STRING(); };
  auto push = [&](int32_t c) { return skip || out->push(static_cast<char>(c)); };
  for (;;) {
    const int32_t c = peek(r);
    if (c < 0) return fail();
    if (c == '"') {
      advance(r);
      return KVR_RES_OK;
    }
    if (c == '\\') {
      advance(r);
      const int32_t e = peek(r);
      int32_t byte = -1;
      switch (e) {
        case '"': byte = '"'; break;
        case '\\': byte = '\\'; break;
        case '/': byte = '/'; break;
        case 'b': byte = 0x08; break;
        case 'f': byte = 0x0C; break;
        case 'n': byte = 0x0A; break;
        case 'r': byte = 0x0D; break;
        case 't': byte = 0x09; break;
        case 'u': break;
        default: return fail();
      }
      advance(r);
      if (byte >= 0) {
        if (!push(byte)) return JSON_SPACE();
        continue;
      }
      const int32_t code = readhex4(r);
      if (code < 0) return fail();
      if (skip) continue;
      if (code < 0xD800 || code >= 0xE000) {
        if (!pushutf8(*out, static_cast<uint32_t>(code))) return JSON_SPACE();
        continue;
      }
      // A surrogate needs a second escape of a code from 0xDC00 on.
      if (peek(r) != '\\') return fail();
      advance(r);
      if (peek(r) != 'u') return fail();
      advance(r);
      const int32_t second = readhex4(r);
      if (second < 0xDC00) return fail();
      bool ok;
      if (code < 0xDC00 && second < 0xE000) {
        ok = pushutf8(*out, 0x10000 + ((static_cast<uint32_t>(code) - 0xD800) << 10) +
                                (static_cast<uint32_t>(second) - 0xDC00));
      } else {
        // Not a high and a low surrogate in this order: an unpaired
        // surrogate becomes the replacement character, a code after it
        // stands for itself.
        const bool secondsurrogate = second < 0xE000;
        ok = pushutf8(*out, 0xFFFD) &&
             pushutf8(*out, secondsurrogate ? 0xFFFDu : static_cast<uint32_t>(second));
      }
      if (!ok) return JSON_SPACE();
      continue;
    }
    if (c >= 0xC0) {
      // A UTF-8 lead byte and the continuation bytes after it, unchanged.
      if (!push(c)) return JSON_SPACE();
      advance(r);
      for (int32_t d = peek(r); d >= 0x80 && d <= 0xBF; d = peek(r)) {
        if (!push(d)) return JSON_SPACE();
        advance(r);
      }
      continue;
    }
    if (c >= 0x80) return fail();  // a continuation byte without a lead byte
    if (!push(c)) return JSON_SPACE();
    advance(r);
  }
}

bool matchword(const jarray<char> &text, const char *word) {
  const size_t n = std::strlen(word);
  return static_cast<size_t>(text.size) == n && std::memcmp(text.data, word, n) == 0;
}

// After an element of an array: ',' (consumed, true) or ']' (consumed,
// false, *end set); anything else is the given error.
enum class sep { more, end, bad };
sep separator(jsonreader *r, int32_t closing) {
  const int32_t c = kovrarjson_skipspace(r);
  if (c == ',' || c == closing) {
    advance(r);
    return c == ',' ? sep::more : sep::end;
  }
  return sep::bad;
}

// An array of elements read by element(); open and close: the errors of a
// missing bracket (syntax for numbers, format for words and names).
template <typename Element>
KVRrescode_enum readarray(kvrtaskt *task, jsonreader *r, bool formaterrors, Element element) {
  auto bracket = [&]() { return formaterrors ? JSON_FORMAT() : JSON_SYNTAX(); };
  if (kovrarjson_skipspace(r) != '[') return bracket();
  advance(r);
  if (kovrarjson_skipspace(r) == ']') {
    advance(r);
    return KVR_RES_OK;
  }
  for (;;) {
    const KVRrescode_enum e = element();
    if (e != KVR_RES_OK) return e;
    switch (separator(r, ']')) {
      case sep::more: continue;
      case sep::end: return KVR_RES_OK;
      case sep::bad: return bracket();
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- tokenizer

int32_t kovrarjson_skipspace(jsonreader *r) {
  for (;;) {
    const int32_t c = peek(r);
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return c;
    advance(r);
  }
}

KVRrescode_enum kovrarjson_readkey(kvrtaskt *task, jsonreader *r, char key[64]) {
  if (kovrarjson_skipspace(r) != '"') return JSON_FORMAT();
  advance(r);
  int32_t n = 0;
  for (;;) {
    const int32_t c = peek(r);
    if (c == '"') break;
    if (c < 0 || c == '\\' || c >= 0x80 || n == 63) return JSON_FORMAT();
    key[n++] = static_cast<char>(c);
    advance(r);
  }
  key[n] = '\0';
  advance(r);
  if (kovrarjson_skipspace(r) != ':') return JSON_FORMAT();
  advance(r);
  return KVR_RES_OK;
}

KVRrescode_enum kovrarjson_readstring(kvrtaskt *task, jsonreader *r, jarray<char> &out) {
  if (kovrarjson_skipspace(r) != '"') return JSON_SYNTAX();
  advance(r);
  return scanstring(task, r, &out);
}

KVRrescode_enum kovrarjson_skipstring(kvrtaskt *task, jsonreader *r) {
  if (kovrarjson_skipspace(r) != '"') return JSON_SYNTAX();
  advance(r);
  return scanstring(task, r, nullptr);
}

KVRrescode_enum kovrarjson_readword(kvrtaskt *task, jsonreader *r, const jword *table,
                                    jarray<char> &scratch, int32_t *code) {
  scratch.clear();
  const KVRrescode_enum e = kovrarjson_readstring(task, r, scratch);
  if (e != KVR_RES_OK) return e;
  for (const jword *w = table; w->word; ++w) {
    if (matchword(scratch, w->word)) {
      *code = w->code;
      return KVR_RES_OK;
    }
  }
  return JSON_FORMAT();
}

KVRrescode_enum kovrarjson_readwords(kvrtaskt *task, jsonreader *r, const jword *table,
                                     jarray<char> &scratch, jarray<int32_t> &out) {
  out.clear();
  const KVRrescode_enum e = readarray(task, r, true, [&]() {
    int32_t code = 0;
    KVRrescode_enum e2 = kovrarjson_readword(task, r, table, scratch, &code);
    if (e2 == KVR_RES_OK && !out.push(code)) e2 = JSON_SPACE();
    return e2;
  });
  if (e != KVR_RES_OK) out.release();
  return e;
}

KVRrescode_enum kovrarjson_readnames(kvrtaskt *task, jsonreader *r, jnames &out) {
  out.bytes.clear();
  out.offsets.clear();
  KVRrescode_enum e = readarray(task, r, true, [&]() {
    if (!out.offsets.push(out.bytes.size)) return JSON_SPACE();
    KVRrescode_enum e2 = kovrarjson_readstring(task, r, out.bytes);
    if (e2 == KVR_RES_OK && !out.bytes.push('\0')) e2 = JSON_SPACE();
    return e2;
  });
  if (e == KVR_RES_OK && !out.offsets.push(out.bytes.size)) e = JSON_SPACE();
  if (e != KVR_RES_OK) {
    out.bytes.release();
    out.offsets.release();
  }
  return e;
}

namespace {

// The integer grammar; limit(v, d) tells that digit d cannot follow v.
template <typename T, typename Limit>
KVRrescode_enum readinteger(kvrtaskt *task, jsonreader *r, T *value, Limit limit) {
  int32_t c = kovrarjson_skipspace(r);
  bool negative = false;
  if (c == '-') {
    advance(r);
    negative = true;
    c = peek(r);
    if (c < '1' || c > '9') return JSON_SYNTAX();
  } else if (c == '0') {
    // A leading zero is the whole number; a digit after it is left for
    // the caller's next separator test.
    advance(r);
    *value = 0;
    return KVR_RES_OK;
  } else if (c < '1' || c > '9') {
    return JSON_SYNTAX();
  }
  T v = 0;
  for (c = peek(r); isdecimal(c); c = peek(r)) {
    const T d = static_cast<T>(c - '0');
    if (limit(v, d)) return JSON_OVERFLOW();
    v = 10 * v + d;
    advance(r);
  }
  *value = negative ? -v : v;
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum kovrarjson_readint32(kvrtaskt *task, jsonreader *r, int32_t *value) {
  return readinteger<int32_t>(task, r, value,
                              [](int32_t v, int32_t d) { return v > 214748363 - d; });
}

KVRrescode_enum kovrarjson_readint64(kvrtaskt *task, jsonreader *r, int64_t *value) {
  return readinteger<int64_t>(task, r, value, [](int64_t v, int64_t d) {
    return v >= INT64_C(922337203685477579) - d;
  });
}

KVRrescode_enum kovrarjson_readdouble(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                      double *value) {
  scratch.clear();
  int32_t c = kovrarjson_skipspace(r);
  const bool negative = c == '-';
  if (negative) {
    advance(r);
    c = peek(r);
  }
  auto take = [&]() {
    if (!scratch.push(static_cast<char>(peek(r)))) return false;
    advance(r);
    return true;
  };
  auto digits = [&]() {
    while (isdecimal(peek(r)))
      if (!take()) return false;
    return true;
  };
  if (c == '0') {
    if (!take()) return JSON_SPACE();
  } else if (c >= '1' && c <= '9') {
    if (!digits()) return JSON_SPACE();
  } else {
    return JSON_SYNTAX();
  }
  if (peek(r) == '.') {
    if (!take()) return JSON_SPACE();
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    if (!digits()) return JSON_SPACE();
  }
  c = peek(r);
  if (c == 'e' || c == 'E') {
    if (!take()) return JSON_SPACE();
    c = peek(r);
    if ((c == '+' || c == '-') && !take()) return JSON_SPACE();
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    if (!digits()) return JSON_SPACE();
  }
  if (!scratch.push('\0')) return JSON_SPACE();
  // Beyond the double range the conversion gives an infinity of the sign.
  const double v = dtoaenv_strtod(task->dtoa, scratch.data, nullptr);
  *value = negative ? -v : v;
  return KVR_RES_OK;
}

KVRrescode_enum kovrarjson_readint32array(kvrtaskt *task, jsonreader *r, jarray<int32_t> &out) {
  return readarray(task, r, false, [&]() {
    int32_t v = 0;
    KVRrescode_enum e = kovrarjson_readint32(task, r, &v);
    if (e == KVR_RES_OK && !out.push(v)) e = JSON_SPACE();
    return e;
  });
}

KVRrescode_enum kovrarjson_readint64array(kvrtaskt *task, jsonreader *r, jarray<int64_t> &out) {
  return readarray(task, r, false, [&]() {
    int64_t v = 0;
    KVRrescode_enum e = kovrarjson_readint64(task, r, &v);
    if (e == KVR_RES_OK && !out.push(v)) e = JSON_SPACE();
    return e;
  });
}

KVRrescode_enum kovrarjson_readdoublearray(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                           jarray<double> &out) {
  return readarray(task, r, false, [&]() {
    double v = 0.0;
    KVRrescode_enum e = kovrarjson_readdouble(task, r, scratch, &v);
    if (e == KVR_RES_OK && !out.push(v)) e = JSON_SPACE();
    return e;
  });
}

namespace {

template <typename T, typename Row>
KVRrescode_enum readarrays(kvrtaskt *task, jsonreader *r, jarrays<T> &out, Row row) {
  out.values.clear();
  out.offsets.clear();
  KVRrescode_enum e = readarray(task, r, false, [&]() {
    if (!out.offsets.push(out.values.size)) return JSON_SPACE();
    return row();
  });
  if (e == KVR_RES_OK && !out.offsets.push(out.values.size)) e = JSON_SPACE();
  if (e != KVR_RES_OK) out.release();
  return e;
}

}  // namespace

KVRrescode_enum kovrarjson_readint64arrays(kvrtaskt *task, jsonreader *r, jarrays<int64_t> &out) {
  return readarrays(task, r, out, [&]() { return kovrarjson_readint64array(task, r, out.values); });
}

KVRrescode_enum kovrarjson_readdoublearrays(kvrtaskt *task, jsonreader *r, jarray<char> &scratch,
                                            jarrays<double> &out) {
  return readarrays(task, r, out,
                    [&]() { return kovrarjson_readdoublearray(task, r, scratch, out.values); });
}

KVRrescode_enum kovrarjson_skipnested(kvrtaskt *task, jsonreader *r) {
  const int32_t open = kovrarjson_skipspace(r);
  if (open != '[' && open != '{') return JSON_SYNTAX();
  advance(r);
  // Brackets and braces are counted alike; what stands between them is not
  // checked, except that strings are passed over whole.
  int64_t depth = 1;
  for (;;) {
    const int32_t c = peek(r);
    if (c < 0) return JSON_SYNTAX();
    if (c == '"') {
      const KVRrescode_enum e = kovrarjson_skipstring(task, r);
      if (e != KVR_RES_OK) return e;
      continue;
    }
    advance(r);
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == ']' || c == '}') {
      if (--depth == 0) return KVR_RES_OK;
    }
  }
}

KVRrescode_enum kovrarjson_skipvalue(kvrtaskt *task, jsonreader *r) {
  int32_t c = kovrarjson_skipspace(r);
  if (c == '"') return kovrarjson_skipstring(task, r);
  if (c == '[' || c == '{') return kovrarjson_skipnested(task, r);
  if (c != '-' && !isdecimal(c)) return JSON_SYNTAX();
  if (c == '-') {
    advance(r);
    c = peek(r);
  }
  if (c == '0') {
    advance(r);
  } else if (c >= '1' && c <= '9') {
    while (isdecimal(peek(r))) advance(r);
  } else {
    return JSON_SYNTAX();
  }
  if (peek(r) == '.') {
    advance(r);
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    while (isdecimal(peek(r))) advance(r);
  }
  c = peek(r);
  if (c == 'e' || c == 'E') {
    advance(r);
    c = peek(r);
    if (c == '+' || c == '-') advance(r);
    if (!isdecimal(peek(r))) return JSON_SYNTAX();
    while (isdecimal(peek(r))) advance(r);
  }
  return KVR_RES_OK;
}

// ---------------------------------------------------------------- solutions

namespace {

const jword kSolStaWords[] = {{"unknown", KVR_SOL_STA_UNKNOWN},
                              {"optimal", KVR_SOL_STA_OPTIMAL},
                              {"prim_feas", KVR_SOL_STA_PRIM_FEAS},
                              {"dual_feas", KVR_SOL_STA_DUAL_FEAS},
                              {"prim_and_dual_feas", KVR_SOL_STA_PRIM_AND_DUAL_FEAS},
                              {"prim_infeas_cer", KVR_SOL_STA_PRIM_INFEAS_CER},
                              {"dual_infeas_cer", KVR_SOL_STA_DUAL_INFEAS_CER},
                              {"prim_illposed_cer", KVR_SOL_STA_PRIM_ILLPOSED_CER},
                              {"dual_illposed_cer", KVR_SOL_STA_DUAL_ILLPOSED_CER},
                              {"near_optimal", KVR_SOL_STA_UNKNOWN},
                              {"near_prim_feas", KVR_SOL_STA_UNKNOWN},
                              {"near_dual_feas", KVR_SOL_STA_UNKNOWN},
                              {"near_prim_and_dual_feas", KVR_SOL_STA_UNKNOWN},
                              {"near_prim_infeas_cer", KVR_SOL_STA_UNKNOWN},
                              {"near_dual_infeas_cer", KVR_SOL_STA_UNKNOWN},
                              {"integer_optimal", KVR_SOL_STA_INTEGER_OPTIMAL},
                              {"near_integer_optimal", KVR_SOL_STA_UNKNOWN},
                              {nullptr, 0}};
const jword kProStaWords[] = {{"unknown", KVR_PRO_STA_UNKNOWN},
                              {"prim_and_dual_feas", KVR_PRO_STA_PRIM_AND_DUAL_FEAS},
                              {"prim_feas", KVR_PRO_STA_PRIM_FEAS},
                              {"dual_feas", KVR_PRO_STA_DUAL_FEAS},
                              {"prim_infeas", KVR_PRO_STA_PRIM_INFEAS},
                              {"dual_infeas", KVR_PRO_STA_DUAL_INFEAS},
                              {"prim_and_dual_infeas", KVR_PRO_STA_PRIM_AND_DUAL_INFEAS},
                              {"ill_posed", KVR_PRO_STA_ILL_POSED},
                              {"near_prim_and_dual_feas", KVR_PRO_STA_UNKNOWN},
                              {"near_prim_feas", KVR_PRO_STA_UNKNOWN},
                              {"near_dual_feas", KVR_PRO_STA_UNKNOWN},
                              {"prim_infeas_or_unbounded", KVR_PRO_STA_PRIM_INFEAS_OR_UNBOUNDED},
                              {nullptr, 0}};
const jword kStaKeyWords[] = {{"unk", KVR_SK_UNK}, {"bas", KVR_SK_BAS}, {"supbas", KVR_SK_SUPBAS},
                              {"low", KVR_SK_LOW}, {"upr", KVR_SK_UPR}, {"fix", KVR_SK_FIX},
                              {"inf", KVR_SK_INF}, {nullptr, 0}};

const char *typeword(int32_t whichsol) {
  return whichsol == KVR_SOL_ITR ? "interior" : whichsol == KVR_SOL_BAS ? "basic" : "integer";
}

}  // namespace

void kovrarjson_freesolution(kvrtaskt *task, jsolution **slot) {
  if (!*slot) return;
  (*slot)->~jsolution();
  sysenv_free(task->sys, kSrc, __LINE__, *slot);
  *slot = nullptr;
}

KVRrescode_enum kovrarjson_readsolutionobject(kvrtaskt *task, jsonreader *r,
                                              jarray<char> &scratch, jsolution **slot) {
  kovrarjson_freesolution(task, slot);
  if (kovrarjson_skipspace(r) != '{') return JSON_FORMAT();
  advance(r);
  void *block = sysenv_alloc(task->sys, kSrc, __LINE__, 1, sizeof(jsolution));
  if (!block) return JSON_SPACE();
  jsolution *sol = new (block) jsolution(task->sys);
  KVRrescode_enum e = KVR_RES_OK;
  if (kovrarjson_skipspace(r) == '}') {
    advance(r);
  } else {
    for (;;) {
      char key[64];
      e = kovrarjson_readkey(task, r, key);
      if (e != KVR_RES_OK) break;
      const std::string_view k(key);
      auto doubles = [&](jarray<double> &a) {
        a.clear();
        a.given = true;
        return kovrarjson_readdoublearray(task, r, scratch, a);
      };
      auto keys = [&](jarray<int32_t> &a) {
        const KVRrescode_enum e2 = kovrarjson_readwords(task, r, kStaKeyWords, scratch, a);
        a.given = true;
        return e2;
      };
      auto rows = [&](jarrays<double> &a) {
        const KVRrescode_enum e2 = kovrarjson_readdoublearrays(task, r, scratch, a);
        a.offsets.given = true;
        return e2;
      };
      if (k == "solsta") {
        e = kovrarjson_readword(task, r, kSolStaWords, scratch, &sol->solsta);
        sol->solstagiven = 1;
      } else if (k == "prosta") {
        e = kovrarjson_readword(task, r, kProStaWords, scratch, &sol->prosta);
        sol->prostagiven = 1;
      } else if (k == "skc") {
        e = keys(sol->skc);
      } else if (k == "skx") {
        e = keys(sol->skx);
      } else if (k == "skn") {
        e = keys(sol->skn);
      } else if (k == "xx") {
        e = doubles(sol->xx);
      } else if (k == "xc") {
        e = doubles(sol->xc);
      } else if (k == "slc") {
        e = doubles(sol->slc);
      } else if (k == "suc") {
        e = doubles(sol->suc);
      } else if (k == "slx") {
        e = doubles(sol->slx);
      } else if (k == "sux") {
        e = doubles(sol->sux);
      } else if (k == "snx") {
        e = doubles(sol->snx);
      } else if (k == "y") {
        e = doubles(sol->y);
      } else if (k == "doty") {
        e = rows(sol->doty);
      } else if (k == "barx") {
        e = rows(sol->barx);
      } else if (k == "bars") {
        e = rows(sol->bars);
      } else {
        e = JSON_FORMAT();
      }
      if (e != KVR_RES_OK) break;
      const sep s = separator(r, '}');
      if (s == sep::more) continue;
      if (s == sep::bad) e = JSON_SYNTAX();
      break;
    }
  }
  *slot = sol;
  if (e != KVR_RES_OK) kovrarjson_freesolution(task, slot);
  return e;
}

KVRrescode_enum kovrarjson_readsolutions(kvrtaskt *task, jsonreader *r, jsolution *slots[3]) {
  if (kovrarjson_skipspace(r) != '{') return JSON_FORMAT();
  advance(r);
  if (kovrarjson_skipspace(r) == '}') {
    advance(r);
    return KVR_RES_OK;
  }
  jarray<char> scratch(task->sys);
  for (;;) {
    char key[64];
    KVRrescode_enum e = kovrarjson_readkey(task, r, key);
    if (e != KVR_RES_OK) return e;
    const std::string_view k(key);
    const int32_t w = k == "interior" ? KVR_SOL_ITR
                      : k == "basic"  ? KVR_SOL_BAS
                      : k == "integer" ? KVR_SOL_ITG
                                       : -1;
    if (w < 0) return JSON_FORMAT();
    e = kovrarjson_readsolutionobject(task, r, scratch, &slots[w]);
    if (e != KVR_RES_OK) return e;
    const sep s = separator(r, '}');
    if (s == sep::end) return KVR_RES_OK;
    if (s == sep::bad) return JSON_SYNTAX();
  }
}

namespace {

KVRrescode_enum missing(kvrtaskt *task, const char *entry, int32_t whichsol) {
  char section[64];
  std::snprintf(section, sizeof section, "solutions[%s]", typeword(whichsol));
  return rescode_report_err_json_missing_data(kSrc, __LINE__, task, entry, section);
}

KVRrescode_enum inconsistent(kvrtaskt *task, const char *member, int32_t whichsol) {
  char section[64];
  std::snprintf(section, sizeof section, "solutions[%s][%s]", typeword(whichsol), member);
  return rescode_report_err_json_data(kSrc, __LINE__, task, section);
}

// One slot's checks; the members and sizes that the type allows.
KVRrescode_enum checkone(const jsolution &s, int32_t w, int32_t n, int32_t c, int32_t numcone,
                         int64_t numacc, int32_t d, const int32_t *dims, kvrtaskt *task) {
  if (!s.solstagiven) return missing(task, "solsta", w);
  if (!s.prostagiven) return missing(task, "prosta", w);
  struct member {
    const char *name;
    bool given;
    int64_t count;  // elements, or sub-arrays of an array of arrays
    int64_t want;
  };
  auto flat = [](const char *name, const auto &a, int64_t want) {
    return member{name, a.given, a.size, want};
  };
  auto rows = [](const char *name, const jarrays<double> &a, int64_t want) {
    return member{name, a.offsets.given, a.count(), want};
  };
  // Members a type must not carry, then the sizes, in the order of the checks.
  const member none{nullptr, false, 0, 0};
  member forbidden[8], sized[12];
  std::fill(std::begin(forbidden), std::end(forbidden), none);
  std::fill(std::begin(sized), std::end(sized), none);
  if (w == KVR_SOL_BAS) {
    const member f[] = {flat("skn", s.skn, 0), flat("snx", s.snx, 0), rows("barx", s.barx, 0),
                        rows("bars", s.bars, 0)};
    const member z[] = {flat("skx", s.skx, n),  flat("skc", s.skc, c), flat("xx", s.xx, n),
                        flat("xc", s.xc, c),    flat("slx", s.slx, n), flat("sux", s.sux, n),
                        flat("slc", s.slc, c),  flat("suc", s.suc, c), flat("y", s.y, c),
                        rows("doty", s.doty, numacc)};
    std::copy(std::begin(f), std::end(f), forbidden);
    std::copy(std::begin(z), std::end(z), sized);
  } else if (w == KVR_SOL_ITR) {
    const member z[] = {flat("skx", s.skx, n),  flat("skn", s.skn, numcone),
                        flat("skc", s.skc, c),  flat("xx", s.xx, n),
                        flat("xc", s.xc, c),    flat("slx", s.slx, n),
                        flat("sux", s.sux, n),  flat("snx", s.snx, n),
                        flat("slc", s.slc, c),  flat("suc", s.suc, c),
                        flat("y", s.y, c),      rows("doty", s.doty, numacc)};
    std::copy(std::begin(z), std::end(z), sized);
  } else {
    const member f[] = {flat("slx", s.slx, 0), flat("sux", s.sux, 0), flat("snx", s.snx, 0),
                        flat("slc", s.slc, 0), flat("suc", s.suc, 0), flat("y", s.y, 0),
                        rows("bars", s.bars, 0), rows("doty", s.doty, 0)};
    const member z[] = {flat("skx", s.skx, n), flat("skn", s.skn, numcone), flat("skc", s.skc, c),
                        flat("xx", s.xx, n), flat("xc", s.xc, c)};
    std::copy(std::begin(f), std::end(f), forbidden);
    std::copy(std::begin(z), std::end(z), sized);
  }
  for (const member &m : forbidden)
    if (m.given) return inconsistent(task, m.name, w);
  for (const member &m : sized)
    if (m.given && m.count != m.want) return inconsistent(task, m.name, w);
  // Packed lower triangles of the matrix variables.
  for (const char *name : {"barx", "bars"}) {
    const jarrays<double> &a = name[3] == 'x' ? s.barx : s.bars;
    if (!a.offsets.given || (w == KVR_SOL_ITG && name[3] == 's')) continue;
    bool ok = a.count() == d;
    for (int32_t j = 0; ok && j < d; ++j)
      ok = a.length(j) == static_cast<int64_t>(dims[j]) * (dims[j] + 1) / 2;
    if (!ok) return inconsistent(task, name, w);
  }
  return KVR_RES_OK;
}

}  // namespace

KVRrescode_enum kovrarjson_checksolutions(int32_t n, int32_t c, int32_t numcone, int64_t numacc,
                                          int32_t d, const int32_t *dims,
                                          jsolution *const slots[3], kvrtaskt *task) {
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG}) {
    if (!slots[w]) continue;
    const KVRrescode_enum e = checkone(*slots[w], w, n, c, numcone, numacc, d, dims, task);
    if (e != KVR_RES_OK) return e;
  }
  return KVR_RES_OK;
}

KVRrescode_enum kovrarjson_putsolution(const jsolution *sol, int32_t w, kvrtaskt *task) {
  KVRrescode_enum e = KVR_RES_OK;
  // A solution object defines its solution even when it carries no array.
  if (!kovrasol_isdefined(task, w) && (e = kovrasol_alloc(task, w)) != KVR_RES_OK) return e;
  auto putkeys = [&](KVRrescode_enum (*put)(kvrtask_t, int32_t, const int32_t *),
                     const jarray<int32_t> &a) {
    if (e == KVR_RES_OK && a.given && a.size > 0) e = put(task, w, a.data);
  };
  auto putvalues = [&](KVRrescode_enum (*put)(kvrtask_t, int32_t, const double *),
                       const jarray<double> &a) {
    if (e == KVR_RES_OK && a.given && a.size > 0) e = put(task, w, a.data);
  };
  putkeys(KVR_putskx, sol->skx);
  putkeys(KVR_putskc, sol->skc);
  putvalues(KVR_putxx, sol->xx);
  putvalues(KVR_putxc, sol->xc);
  putvalues(KVR_putslx, sol->slx);
  putvalues(KVR_putsux, sol->sux);
  putvalues(KVR_putslc, sol->slc);
  putvalues(KVR_putsuc, sol->suc);
  putvalues(KVR_putsnx, sol->snx);
  putvalues(KVR_puty, sol->y);
  if (e != KVR_RES_OK) return e;
  // The cone keys have no put of their own; without them a stored interior
  // solution would lose what the document carried.
  if (sol->skn.given && sol->skn.size > 0) {
    int32_t *skn = kovrasol_getskn(task, w);
    if (skn) std::memcpy(skn, sol->skn.data, static_cast<size_t>(sol->skn.size) * sizeof(int32_t));
  }
  const int32_t d = kovradat_getnumbarvar(task);
  for (bool primal : {true, false}) {
    const jarrays<double> &a = primal ? sol->barx : sol->bars;
    if (!a.offsets.given) continue;
    for (int32_t j = 0; j < d && j < a.count(); ++j) {
      e = (primal ? KVR_putbarxj : KVR_putbarsj)(task, w, j, a.row(j));
      if (e != KVR_RES_OK) return e;
    }
  }
  if (sol->doty.offsets.given) {
    const int64_t numacc = kovraacc_getnumacc(task);
    for (int64_t i = 0; i < numacc; ++i) {
      const int64_t dim = kovraacc_getdim(task, i);
      if (i >= sol->doty.count() || sol->doty.length(i) != dim)
        return rescode_report_err_json_data(kSrc, __LINE__, task, "doty");
      if (dim == 0) continue;
      e = KVR_putaccdoty(task, w, i, sol->doty.row(i));
      if (e != KVR_RES_OK) return e;
    }
  }
  kovrasol_putprosta(task, w, sol->prosta);
  kovrasol_putsolsta(task, w, sol->solsta);
  return KVR_RES_OK;
}

namespace {

struct solutionslots {
  explicit solutionslots(kvrtaskt *task) : task(task) {}
  ~solutionslots() {
    for (jsolution *&s : slots) kovrarjson_freesolution(task, &s);
  }
  kvrtaskt *task;
  jsolution *slots[3] = {nullptr, nullptr, nullptr};
};

KVRrescode_enum readdocument(kvrtaskt *task, jsonreader *r, solutionslots &collected) {
  if (kovrarjson_skipspace(r) != '{') return JSON_FORMAT();
  advance(r);
  jarray<char> scratch(task->sys);
  for (;;) {
    char key[64];
    KVRrescode_enum e = kovrarjson_readkey(task, r, key);
    if (e != KVR_RES_OK) return e;
    const std::string_view k(key);
    if (k == "Task/INFO") {
      e = kovrarjson_skipnested(task, r);
    } else if (k == "Task/name") {
      scratch.clear();
      e = kovrarjson_readstring(task, r, scratch);
    } else if (k == "Task/solutions") {
      e = kovrarjson_readsolutions(task, r, collected.slots);
    } else {
      e = kovrarjson_skipvalue(task, r);
    }
    if (e != KVR_RES_OK) return e;
    const sep s = separator(r, '}');
    if (s == sep::end) return KVR_RES_OK;
    if (s == sep::bad) return JSON_FORMAT();
  }
}

}  // namespace

KVRrescode_enum kovrarjson_readsolution(kvrtaskt *task, stream *s) {
  jsonreader reader{1, 1, s};
  solutionslots collected(task);
  KVRrescode_enum e = readdocument(task, &reader, collected);
  if (e != KVR_RES_OK) return e;

  const int32_t n = kovradat_getnumvar(task), c = kovradat_getnumcon(task),
                numcone = kovradat_getnumcone(task), d = kovradat_getnumbarvar(task);
  const int64_t numacc = kovraacc_getnumacc(task);
  jarray<int32_t> dims(task->sys);
  for (int32_t j = 0; j < d; ++j) {
    int32_t dim = 0;
    if ((e = KVR_getdimbarvarj(task, j, &dim)) != KVR_RES_OK) return e;
    if (!dims.push(dim)) return rescode_report_err_space(kSrc, __LINE__, task);
  }
  e = kovrarjson_checksolutions(n, c, numcone, numacc, d, dims.data, collected.slots, task);
  for (int32_t w : {KVR_SOL_BAS, KVR_SOL_ITR, KVR_SOL_ITG})
    if (e == KVR_RES_OK && collected.slots[w])
      e = kovrarjson_putsolution(collected.slots[w], w, task);
  return e;
}

KVRrescode_enum kovrarjson_readsolfile(kvrtaskt *task, sysfile *file) {
  stream *s = stream_create(task->sys, 4096, file, kovrarjson_filereadfunc, nullptr);
  if (!s) return rescode_report_err_space(kSrc, __LINE__, task);
  const KVRrescode_enum e = kovrarjson_readsolution(task, s);
  stream_destroy(s);
  return e;
}

KVRrescode_enum KVR_readjsonsol(kvrtask_t task, const char *filename) {
  KVRrescode_enum e = kovradef_checktask(task);
  if (e != KVR_RES_OK) return e;
  if (!filename || !*filename)
    return rescode_report_err_invalid_file_name(kSrc, __LINE__, task, filename ? filename : "");
  const std::string path = filename;
  msgtxt_openfile(task, path.c_str());
  // A compressed name is read through its decompressor, as it was written.
  const int32_t compress = kovraio_compressfromname(path.c_str());
  const int32_t kind = compress == KVR_COMPRESS_GZIP   ? SYSFILE_GZIP
                       : compress == KVR_COMPRESS_ZSTD ? SYSFILE_ZSTD
                                                       : SYSFILE_PLAIN;
  sysfile *file = nullptr;
  int32_t status = 0;
  sysfile_open(task->sys, path.c_str(), 1, 1, 0, 0, kind, 0, &file, &status);
  if (status != 0) return kovrasys_sysrescode(status);
  e = kovrarjson_readsolfile(task, file);
  sysfile_close(&file);
  return e;
}
