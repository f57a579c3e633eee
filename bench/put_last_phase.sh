#!/bin/bash
# A put's last phase, repeated: proftpd stopped for good once its system has
# taken every byte of a put but the last (1, 20, 24 and 60 MB; 2 MB/s and
# unthrottled; an 8 MB receive buffer and the system's; limits 3 and 5 s),
# each heard within the limit plus ten seconds; and puts to a proftpd
# reading at 50 KB/s (1 MB with a 3 s limit, 3 MB with a 5 s limit; plain
# FTP and explicit TLS), each completing. Prints one line a put and the
# counts; asserts nothing of time beyond the bounds the tests name.
#   bench/put_last_phase.sh BUILD_DIR [stop|read|both] [ROUNDS]
# DZ_LIMITS and DZ_SIZES_MB (blank-separated) narrow the stops' matrix,
# DZ_MODES ("plain explicit sftp") the reads'.
set -u
build=${1:?build folder}
what=${2:-both}
export DZ_ROUNDS=${3:-10}
tests="$build/tests/platform/platform_tests"
filter=
case $what in
  stop) filter='FtpClientTest.DISABLED_EveryPutStoppedInItsLastPhaseIsHeardWithinTheLimitPlusTenSeconds' ;;
  read) filter='FtpClientTest.DISABLED_EveryPutReadAt50KBsCompletes' ;;
  both) filter='FtpClientTest.DISABLED_Every*' ;;
  *) echo "stop, read or both" >&2; exit 2 ;;
esac
log=$(mktemp)
QT_QPA_PLATFORM=offscreen "$tests" --gtest_also_run_disabled_tests --gtest_filter="$filter" | tee "$log" |
  grep -E '^(stopped (in|before) the last phase|put read at 50 KB/s)'
echo "---"
echo "stops heard:   $(grep -c '^stopped in the last phase' "$log") (and $(grep -c '^stopped before the last phase' "$log") that came before it, its window shut: run again)"
awk '/^stopped in the last phase/ {
       split($0, a, " bytes, limit "); split(a[2], l, " s"); limite = l[1] + 0
       split($0, b, ": heard after "); split(b[2], h, " s"); apres = h[1] + 0
       split(a[2], c, ": heard after "); sub(/^[0-9]+ s, /, "", c[1]); sub(/; $/, "", c[1])
       split(a[1], t, ": "); cas = sprintf("%3d MB, limit %d s, %s", t[2] / 1048576, limite, c[1] == "" ? "system buffers, unthrottled" : c[1])
       n[cas]++; if (apres > max[cas]) max[cas] = apres
       if (!(cas in min) || apres < min[cas]) min[cas] = apres
       if (apres >= limite + 10) { tard[cas]++; tous++ }
     } END {
       for (k in n) printf "  %s: %d stops, heard %.1f to %.1f s after, %d past the limit + 10 s\n", k, n[k], min[k], max[k], tard[k]
       printf "  past the limit + 10 s in all: %d\n", tous
     }' "$log" | sort
echo "reads complete: $(grep -c '^put read at 50 KB/s.*: complete after' "$log") of $(grep -c '^put read at 50 KB/s' "$log")"
grep -A8 ': Failure$' "$log"
grep -E '^\[  (FAILED|PASSED) ' "$log"
rm -f "$log"
