NAME                :  
PROBLEM STATUS      : UNKNOWN
SOLUTION STATUS     : UNKNOWN
OBJECTIVE NAME      : obj
PRIMAL OBJECTIVE    : 0                       
DUAL OBJECTIVE      : 0                       

CONSTRAINTS
INDEX      NAME                         AT ACTIVITY                 LOWER LIMIT        UPPER LIMIT        DUAL LOWER               DUAL UPPER              
0          c0                           BS 0.5                      -1                 1                  0.5                      0                       
1          c1                           LL -1                       NONE               NONE               0                        0.25                    
2          c 2                          UL 2                        NONE               NONE               1                        0                       

VARIABLES
INDEX      NAME                         AT ACTIVITY                 LOWER LIMIT        UPPER LIMIT        DUAL LOWER               DUAL UPPER              
0          x0                           BS 1                        0                  0                  1                        0                       
1          x1                           SB 0                        0                  NONE               2                        0                       
2          x2                           LL 3.25                     0                  0                  3                        1                       
3          long name3                   EQ -4                       0                  0                  4                        0                       
