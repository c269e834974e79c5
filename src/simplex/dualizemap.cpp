// Switching the driver to the dual problem and mapping its solution back.
#include "simplex/dualizemap.h"
