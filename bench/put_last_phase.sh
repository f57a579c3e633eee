#!/bin/bash
# A put's last phase, repeated: proftpd stopped for good once its system has
# taken every byte of a put but the last (1, 20, 24 and 60 MB; 2 MB/s and
# unthrottled; an 8 MB receive buffer and the system's; limits 3 and 5 s),
# each heard within the limit plus ten seconds; and puts to a proftpd
# reading at 50 KB/s (1 MB with a 3 s limit, 3 MB with a 5 s limit; plain
# FTP and explicit TLS), each completing. Prints one line a put and the
# counts; asserts nothing of time beyond the bounds the tests name.
#   bench/put_last_phase.sh BUILD_DIR [stop|read|both] [ROUNDS]
# DZ_LIMITS and DZ_SIZES_MB (blank-separated) narrow the stops' matrix.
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
  grep -E '^(stopped in the last phase|put read at 50 KB/s)'
echo "---"
echo "stops heard:   $(grep -c '^stopped in the last phase' "$log")"
awk '/^stopped in the last phase/ {
       limite = $0; sub(/.*limit /, "", limite); sub(/ s.*/, "", limite)
       apres = $0; sub(/.*heard after /, "", apres); sub(/ s.*/, "", apres)
       if (apres + 0 >= limite + 10) tard++
       if (apres + 0 > max) max = apres + 0
     } END { printf "  past the limit + 10 s: %d; longest: %.1f s after the stop\n", tard, max }' "$log"
echo "reads complete: $(grep -c '^put read at 50 KB/s.*: complete after' "$log") of $(grep -c '^put read at 50 KB/s' "$log")"
grep -E '^\[  (FAILED|PASSED) ' "$log"
rm -f "$log"
