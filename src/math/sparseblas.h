// Sparse kernels of the dense-math table: level-1 operations between a
// compressed vector and a dense one, dense row and entry selections, and
// compressed matrices (transpose, product, parallel product over row chunks).
#ifndef KOVRA_MATH_SPARSEBLAS_H
#define KOVRA_MATH_SPARSEBLAS_H

#include <cstdint>

struct mathenv_ops;

// Fills the table positions of this family.
void sparseblas_fill(mathenv_ops *ops);

#endif  // KOVRA_MATH_SPARSEBLAS_H
