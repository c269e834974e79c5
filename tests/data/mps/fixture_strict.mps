* A problem with every section the MPS reader knows
NAME          FIXTURE
OBJSENSE
    MAX
ROWS
 N  COST
 L  LIM1
 G  LIM2
 E  MYEQN
 G  R 4
 L  RNG
 N  FREE
 L  IND
COLUMNS
    MARKER    'MARKER'                 'INTORG'
    X1        COST               1.0   LIM1               1.0
    X1        LIM2               1.0
    X8        COST                -2   LIM1              0.25
    MARKER    'MARKER'                 'INTEND'
    X2        COST               2.0   LIM1               1.0
    X2        MYEQN             -1.0   FREE               3.0
    X3        COST              -1.0   MYEQN              1.0
    X3        R 4                2.5
    X4        COST               1.5   RNG                1.0
    X4        LIM2               0.5   LIM2              0.25
    X5        COST               0.0   RNG                2.0
    X6        LIM1              1e-3
    X7        R 4                 -1   IND                  1
    X9        RNG                 .5
    X10       COST                 0
RHS
    RHS       COST              -3.5   LIM1               4.0
    RHS       LIM2               1.0   MYEQN              7.0
    RHS       R 4                2.0   RNG                8.0
    OTHER     LIM1                99
RANGES
    RNG       LIM2               2.5   MYEQN             -2.0
    RNG       RNG               -3.0   R 4                  0
BOUNDS
 UP BND       X1                 4.0
 MI BND       X2
 UP BND       X2                 1.0
 LO BND       X3                -1.0
 FX BND       X4                 2.0
 UP BND       X5                  -5
 FR BND       X6
 BV BND       X7
 LI BND       X9                 1.5
 UI BND       X9                 7.9
 PL BND       X10
 LO BND       X10                 -2
QUADOBJ
    X1        X1                 2.0   X2                 1.0
QSECTION      LIM1
    X1        X1                 1.0
    X3        X2                 0.5
QCMATRIX      LIM2
    X2        X2                 2.0
    X2        X3                 1.0
    X3        X2                 1.0
CSECTION      K1                   0   QUAD
    X6
    X2
    X3
CSECTION      K2                 0.3   PPOW
    X4
    X5
    X10
INDICATORS
 IF IND       X7                   1
ENDATA
