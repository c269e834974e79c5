#!/usr/bin/env bash
# Writes the optimal bases of the netlib LPs that bench_lu factors: Clp
# (coinor-clp, scripts/install-deps --bench) solves each problem with its dual
# simplex as a separate process and writes the basis in MPS basis format.
#
# Usage: bench/lubases.sh [OUTDIR] [JOBS]
# OUTDIR defaults to build/release/bench/lubases (where bench_lu looks first);
# the problems come from $KOVRA_NETLIB or ../shared/data/netlib beside the
# project. Existing .bas files are kept; JOBS processes run at a time (2).
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$here/build/release/bench/lubases}
jobs=${2:-2}
netlib=${KOVRA_NETLIB:-}
if [ -z "$netlib" ]; then
  for d in "$here/../shared/data/netlib" "$here/../../shared/data/netlib"; do
    [ -d "$d" ] && netlib=$d && break
  done
fi
command -v clp >/dev/null || { echo "lubases: clp not found (coinor-clp)" >&2; exit 1; }
[ -d "$netlib" ] || { echo "lubases: no netlib folder beside the project" >&2; exit 1; }
mkdir -p "$out"

solve() {
  local gz=$1 out=$2 name tmp
  name=$(basename "$gz" .mps.gz)
  [ -s "$out/$name.bas" ] && return 0
  tmp=$(mktemp -d)
  gzip -dc "$gz" > "$tmp/$name.mps"
  if (cd "$tmp" && timeout 900 clp "$name.mps" -dualsimplex -basisOut "$name.bas" > clp.log 2>&1) &&
     grep -q "^Optimal" "$tmp/clp.log" && [ -s "$tmp/$name.bas" ]; then
    mv "$tmp/$name.bas" "$out/$name.bas"
  else
    echo "lubases: no optimal basis for $name" >&2
  fi
  rm -rf "$tmp"
}
export -f solve
ls "$netlib"/*.mps.gz | xargs -P "$jobs" -I{} bash -c 'solve "$1" "$2"' _ {} "$out"
echo "lubases: $(ls "$out"/*.bas 2>/dev/null | wc -l) bases in $out"
