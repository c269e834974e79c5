MAXIMIZE
 obj: 3 x + 2 y - [ x^2 + 4 x * y + y ^ 2 ] / 2
SUBJECT TO
 c1: x + y <= 4
 c2: x + 3 y >= 2
 r:: -1 <= x - y <= 1
 i: b = 1 -> x + y <= 3
BOUNDS
 0 <= x <= 40
 y free
 -inf <= z <= 5
GENERAL
 z
BINARY
 b
END
