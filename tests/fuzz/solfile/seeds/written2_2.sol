NAME                :  
PROBLEM STATUS      : UNKNOWN
SOLUTION STATUS     : UNKNOWN
OBJECTIVE NAME      : obj
PRIMAL OBJECTIVE    : 0                       

CONSTRAINTS
INDEX      NAME                         AT ACTIVITY                 LOWER LIMIT        UPPER LIMIT       
0          c0                           BS 0.5                      -1                 1                 
1          c1                           LL -1                       NONE               NONE              
2          c 2                          UL 2                        NONE               NONE              

VARIABLES
INDEX      NAME                         AT ACTIVITY                 LOWER LIMIT        UPPER LIMIT       
0          x0                           BS 1                        0                  0                 
1          x1                           SB 0                        0                  NONE              
2          x2                           LL 3.25                     0                  0                 
3          long name3                   EQ -4                       0                  0                 
