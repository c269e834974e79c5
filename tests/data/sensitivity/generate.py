# Random LPs (max c x, A x <= b, x >= 0) with a unique nondegenerate optimum,
# with the optimal basis and GLPK's ranges, as test fixtures.
import random, subprocess, sys
random.seed(int(sys.argv[1]))
out = []
count = 0
while count < 10:
    m = random.randint(3, 6); n = random.randint(3, 7)
    A = [[random.choice([0, 0] + list(range(1, 8))) for _ in range(n)] for _ in range(m)]
    for j in range(n):
        if all(A[i][j] == 0 for i in range(m)): A[random.randrange(m)][j] = random.randint(1, 7)
    b = [random.randint(10, 60) for _ in range(m)]
    c = [random.randint(1, 9) for _ in range(n)]
    with open('g.lp', 'w') as f:
        f.write('Maximize\n obj: ' + ' + '.join(f'{c[j]} x{j}' for j in range(n)) + '\nSubject To\n')
        for i in range(m):
            t = ' + '.join(f'{A[i][j]} x{j}' for j in range(n) if A[i][j])
            f.write(f' r{i}: {t} <= {b[i]}\n')
        f.write('End\n')
    subprocess.run(['glpsol', '--lp', 'g.lp', '--ranges', 'g.rng', '-w', 'g.sol'], capture_output=True)
    sol = open('g.sol').read().split('\n')
    if not any(l.startswith('s bas') and 'f f' in l for l in sol): continue
    rows = [l.split() for l in sol if l.startswith('i ')]
    cols = [l.split() for l in sol if l.startswith('j ')]
    ok = True
    for r in rows:
        st, act, marg = r[2], float(r[3]), float(r[4])
        if st == 'b' and not (b[int(r[1]) - 1] - act > 1e-6): ok = False
        if st != 'b' and abs(marg) < 1e-6: ok = False
    for r in cols:
        st, act, marg = r[2], float(r[3]), float(r[4])
        if st == 'b' and act < 1e-6: ok = False
        if st != 'b' and abs(marg) < 1e-6: ok = False
    if not ok: continue
    # GLPK's ranges: two lines per item.
    lines = [l for l in open('g.rng').read().split('\n')]
    rng = {}
    k = 0
    while k < len(lines):
        t = lines[k].split()
        if len(t) >= 9 and t[0].isdigit() and (t[1].startswith('r') or t[1].startswith('x')):
            u = lines[k + 1].split()
            val = lambda s: {'.': 0.0, '+Inf': 1e30, '-Inf': -1e30}.get(s, None) if s in ('.', '+Inf', '-Inf') else float(s)
            rng[t[1]] = (val(t[6]), val(u[2]), val(t[7]), val(u[3]))
            k += 2
        else:
            k += 1
    out.append(f'lp {m} {n}')
    out.append('c ' + ' '.join(map(str, c)))
    for i in range(m):
        r = rows[i]
        out.append(f'row {b[i]} ' + ' '.join(map(str, A[i])) + f' {r[2]} {r[3]} {r[4]} ' + ' '.join(repr(v) for v in rng[f"r{i}"]))
    for j in range(n):
        r = cols[j]
        out.append(f'col {r[2]} {r[3]} {r[4]} ' + ' '.join(repr(v) for v in rng[f"x{j}"]))
    count += 1
print('\n'.join(out))
