// The dual simplex's shared helpers (inline in the header).
#include "simplex/dsimplex.h"
