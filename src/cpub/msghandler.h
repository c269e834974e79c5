// Message table: integer message codes mapped to texts, kept sorted by code.
// The table owns copies of its texts; everything is allocated through the
// system context it was created with.
#ifndef KOVRA_CPUB_MSGHANDLER_H
#define KOVRA_CPUB_MSGHANDLER_H

#include <cstdint>

struct sysenv;

struct msghandler {
  sysenv *sys;
  int32_t capacity;  // entries the two arrays hold
  int32_t count;     // entries in use
  int32_t *codes;    // strictly increasing over the first count entries
  char **texts;      // owned, NUL-terminated
};

// An empty table of the given capacity, or NULL when an allocation fails or the
// capacity is negative. Traces the caller's file and line on standard output.
msghandler *msghandler_create(const char *file, int32_t line, sysenv *sys, int32_t capacity);
// Frees the texts, the arrays and the table and sets the pointer to NULL.
void msghandler_free(msghandler **table);
// A new table with the same capacity and copies of all entries, or NULL.
msghandler *msghandler_copy(const msghandler *source);
// Stores a copy of text under code, replacing the text of a code already held.
// A full table grows. 1 on success; 0 when memory runs out, the table unchanged.
int32_t msghandler_insert(msghandler *table, int32_t code, const char *text);
// 1 and the stored text (not a copy) when code is held; 0 and NULL otherwise.
int32_t msghandler_lookup(const msghandler *table, int32_t code, const char **text);

#endif  // KOVRA_CPUB_MSGHANDLER_H
