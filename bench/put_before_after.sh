#!/bin/bash
# The client's puts, one build against another in the same run: bench_ftp's
# PutFiles from BEFORE and from AFTER, alternately, PAIRS times (10 unless
# told), each run BENCH_PUT_ROUNDS rounds (3 unless told) of BENCH_FTP_FILES
# small files (200) and one 60 MB file. Prints every run's line, then the
# medians of each side's medians (time and processor time) and their ratios
# after/before. With "callgrind" as fourth argument, also one run of each
# side under callgrind: the instructions of the client's whole process
# (every thread), which other programs on the machine do not move.
#   bench/put_before_after.sh BEFORE_BUILD AFTER_BUILD [PAIRS] [callgrind]
set -eu
avant=${1:?build folder before}
apres=${2:?build folder after}
paires=${3:-10}
export BENCH_PUT_ROUNDS=${BENCH_PUT_ROUNDS:-3}
export BENCH_FTP_FILES=${BENCH_FTP_FILES:-200}
sortie=$(mktemp)
trap 'rm -f "$sortie"' EXIT
for ((i = 1; i <= paires; i++)); do
  for cote in avant apres; do
    dossier=${!cote}
    ligne=$("$dossier/bench/bench_ftp" --benchmark_filter='^PutFiles' 2>&1 | grep '^PutFile over FTP' || true)
    [ -n "$ligne" ] || { echo "$cote: the bench printed no figures" >&2; exit 1; }
    echo "$cote $i: $ligne"
    echo "$cote $ligne" >> "$sortie"
  done
done
# Fields: the small files' median and processor time, the large file's.
awk '
  function med(a, n,   i, j, t) {
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
    return a[int(n / 2) + 1]
  }
  {
    cote = $1
    match($0, /KB: min [0-9.]+ \/ median [0-9.]+/); split(substr($0, RSTART, RLENGTH), x, " "); pm = x[6]
    match($0, /KB: .*processor median [0-9.]+ ms; one/); s = substr($0, RSTART, RLENGTH); n = split(s, x, " "); pc = x[n - 2]
    match($0, /file: min [0-9.]+ \/ median [0-9.]+/); split(substr($0, RSTART, RLENGTH), x, " "); gm = x[6]
    match($0, /processor median [0-9.]+ ms$/); split(substr($0, RSTART, RLENGTH), x, " "); gc = x[3]
    k = ++nb[cote]; P[cote, k] = pm; PC[cote, k] = pc; G[cote, k] = gm; GC[cote, k] = gc
  }
  END {
    split("P PC G GC", noms, " ")
    titre["P"] = "small files, time"; titre["PC"] = "small files, processor"
    titre["G"] = "60 MB, time"; titre["GC"] = "60 MB, processor"
    for (q = 1; q <= 4; q++) {
      for (c = 1; c <= 2; c++) {
        cote = c == 1 ? "avant" : "apres"
        for (k = 1; k <= nb[cote]; k++) {
          if (noms[q] == "P") v[k] = P[cote, k]; else if (noms[q] == "PC") v[k] = PC[cote, k]
          else if (noms[q] == "G") v[k] = G[cote, k]; else v[k] = GC[cote, k]
        }
        m[cote] = med(v, nb[cote])
      }
      printf "%-24s before %8.1f ms, after %8.1f ms: after/before %.3f\n", titre[noms[q]], m["avant"], m["apres"], m["apres"] / m["avant"]
    }
  }' "$sortie"
if [ "${4:-}" = callgrind ]; then
  for cote in avant apres; do
    dossier=${!cote}
    BENCH_PUT_ROUNDS=1 valgrind --tool=callgrind --callgrind-out-file=/dev/null \
      "$dossier/bench/bench_ftp" --benchmark_filter='^PutFiles' 2>&1 |
      awk -v c="$cote" '/Collected :/ { print c ": instructions, whole process: " $NF }'
  done
fi
