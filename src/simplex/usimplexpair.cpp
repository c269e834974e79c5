// Pair-row reformulation and its restore.
#include "simplex/usimplexpair.h"
