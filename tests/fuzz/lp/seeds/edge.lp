min 2x + x2 + 2e1y
st
 q: x + [x^2 + x*y]/2 <= 1
 a: x >= 1 b: y <= 2
 c: x = 1 -> y <= 3
bounds
 x free
 2 <= y
end
