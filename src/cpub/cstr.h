// Helpers over NUL-terminated byte strings: number parsing with strict end
// checks, in-place edits, a tokenizer, bounded copying and formatting, a hash.
// None of them allocates.
#ifndef KOVRA_CPUB_CSTR_H
#define KOVRA_CPUB_CSTR_H

#include <cstdarg>
#include <cstddef>
#include <cstdint>

// Formats a byte count: with the flag set as "G:M:K:B", otherwise as a decimal number.
void cstr_formatbytes(int32_t flag, size_t size, char *buffer, uint64_t n);

// Parsing numbers. The to-functions give 1 when the whole text is one number
// in range, else 0; an empty text gives 1 and the value 0.
int32_t cstr_toint(const char *text, int32_t *value);
int32_t cstr_tolong(const char *text, int64_t *value);
// 1 when the text is a number ending at the end of the text or at a blank.
int32_t cstr_todouble(const char *text, double *value);
// strtol after white space; end points after the digits (at the sign of a negative number).
long cstr_parseint(const char *text, const char **end);
// Reads up to n hexadecimal digits (16 when n is outside 1..15); always 1.
int32_t cstr_hextou64(const char *text, uint64_t *value, int32_t n);
// Sign and decimal digits filling the first n characters (n = 0: the whole text).
int32_t cstr_parsei64(const char *text, int64_t *value, int32_t n);
int32_t cstr_parsei32(const char *text, int32_t *value, int32_t n);

// Searching and in-place editing.
char *cstr_findany(char *text, const char *set);
int32_t cstr_contains(const char *needle, const char *haystack, int32_t *position);
int32_t cstr_wildmatch(const char *text, const char *pattern);
void cstr_removechar(char *text, char c);
void cstr_replacechar(char *text, char a, char b);
int32_t cstr_stripleading(char *text, char c);
int32_t cstr_striptrailing(char *text, char c);
void cstr_insert(char *text, const char *insertion, int32_t position);
void cstr_toupper_n(int32_t n, char *text);
char *cstr_tolower(char *text);
char *cstr_toupper(char *text);
// From *start skips characters of the skip set; the token then runs to the end of
// the text or the first character of the stop set; *end is the position after it.
// With a buffer (large enough) the token is copied into it. Gives the token length.
int32_t cstr_token(const char *text, const char *skip, const char *stop, char *token,
                   int32_t *start, int32_t *end);

// Bounded formatting: vsnprintf with the size first.
int32_t cstr_snprintf(size_t size, char *buffer, const char *format, ...)
    __attribute__((format(printf, 3, 4)));
int32_t cstr_vsnprintf(size_t size, char *buffer, const char *format, va_list args);
int32_t cstr_formati64(size_t size, char *buffer, int64_t value);

// Copying, joining and measuring.
char *cstr_concat(char *dest, const char *a, const char *b);
// 1 when every character is printable and not white space (with strict set: only
// the empty text passes).
int32_t cstr_isgraphic(const char *text, int32_t strict);
// Appends text when the result fits in size bytes and gives dest; otherwise
// changes nothing, gives NULL and stores the two lengths' sum in *needed.
char *cstr_catbounded(size_t size, char *dest, const char *text, size_t *needed = nullptr);
uint64_t cstr_len(const char *text);
int32_t cstr_length(const char *text);
// Copies at most size - 1 characters and terminates; NULL and nothing written for size 0.
char *cstr_copybounded(size_t size, char *dest, const char *src);
void cstr_substr(const char *src, int32_t start, int32_t end, char *dest);
const char *cstr_nthchr(const char *p, int32_t n, char c);
void cstr_delete(char *text, int32_t start, int32_t n);
uint32_t cstr_hash(const char *text);

#endif  // KOVRA_CPUB_CSTR_H
