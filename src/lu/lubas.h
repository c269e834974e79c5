// Basic services over a finished LU factor: the triangular order of U as an
// array, a structural self-check of U, and text dumps of L and U for
// debugging (all through the message print of the sysenv).
#ifndef KOVRA_LU_LUBAS_H
#define KOVRA_LU_LUBAS_H

#include <cstdint>

struct lu;

// Rebuilds uperm from the U order list when it is stale (or when forced).
void lubas_cleanuperm(lu *o, int32_t force);

// Prints a header with the caller's name and line, then checks the U rows
// and columns (and in the ready state the pivot maps, the order list and
// both copies of U against each other); the first inconsistency is a fatal
// error reported with the caller's name and line.
void lubas_checku(lu *o, const char *path, int32_t line);
// The length of row i; a fatal error when the row holds a column twice.
int32_t lubas_checkrowdup(const char *path, int32_t line, lu *o, int32_t i);

// Dumps of U by rows (flag must be 0), of U by columns (ready state only) and
// of L by rows or by columns.
void lubas_printurows(lu *o, int32_t flag);
void lubas_printucols(lu *o);
void lubas_printl(lu *o, int32_t byrows);

#endif  // KOVRA_LU_LUBAS_H
