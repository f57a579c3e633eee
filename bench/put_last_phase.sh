#!/bin/bash
# A put's last phase, repeated: proftpd stopped for good once its system has
# taken every byte of a put but the last, and once half the put went (1, 5,
# 20, 24 and 60 MB; 2 MB/s and unthrottled; an 8 MB receive buffer and the
# system's; limits 3 and 5 s), each heard within the limit plus ten
# seconds; puts to a proftpd reading at 50 KB/s (1 MB with a 3 s limit,
# 3 MB with a 5 s limit; plain FTP and explicit TLS), each completing; and
# puts to one reading slower (1 MB at 25 KB/s behind a 360 KB receive
# buffer, 500 KB at 10 KB/s; a 3 s limit), counted as they end. With
# "program", the stops' matrix through the real program: its runs' ends in
# the day's log, the stops in the last phase, just before it and mid-put,
# each ending within the limit plus ten seconds. Prints one line a put and
# the counts; asserts nothing of time beyond the bounds the tests name.
#   bench/put_last_phase.sh BUILD_DIR [stop|read|slow|both|all|program] [ROUNDS]
# DZ_LIMITS and DZ_SIZES_MB (blank-separated) narrow the stops' matrix,
# DZ_MODES ("plain explicit sftp") the reads', DZ_CONFIGS (0: 2 MB/s behind
# 8 MB buffers, 1: unthrottled behind 8 MB, 2: 2 MB/s, 3: unthrottled) and
# DZ_MOMENTS ("last before mid") the program's.
set -u
build=${1:?build folder}
what=${2:-both}
export DZ_ROUNDS=${3:-10}
tests="$build/tests/platform/platform_tests"
filter=
case $what in
  stop) filter='FtpClientTest.DISABLED_EveryPutStoppedInItsLastPhaseIsHeardWithinTheLimitPlusTenSeconds' ;;
  read) filter='FtpClientTest.DISABLED_EveryPutReadAt50KBsCompletes' ;;
  slow) filter='FtpClientTest.DISABLED_EverySlowReadPutCompletes' ;;
  both) filter='FtpClientTest.DISABLED_EveryPutStopped*:FtpClientTest.DISABLED_EveryPutRead*' ;;
  all) filter='FtpClientTest.DISABLED_Every*' ;;
  program) filter='StopTest.DISABLED_EveryPutToAServerStoppedInAnyPhaseEndsWithinTheLimitPlus10sOfTheStop' ;;
  *) echo "stop, read, slow, both, all or program" >&2; exit 2 ;;
esac
if [ "$what" = program ]; then
  log=$(mktemp)
  "$build/tests/shell/program_stop_tests" --gtest_also_run_disabled_tests --gtest_filter="$filter" | tee "$log" |
    grep -E '^program (stopped|not stopped)'
  echo "---"
  echo "stops: $(grep -c '^program stopped' "$log"), puts that ended before the stop came: $(grep -c '^program not stopped' "$log")"
  awk '/^program stopped/ {
         sub(/^program stopped /, ""); split($0, a, ": "); ou = a[1]; taille = a[2]
         split(taille, t, " bytes, limit "); mo = t[1] / 1048576; split(t[2], l, " s, "); limite = l[1] + 0
         config = l[2]; sub(/; $/, "", config)
         split($0, b, "ended after "); split(b[2], h, " s"); apres = h[1] + 0
         cas = sprintf("%-26s %3d MB, limit %d s, %s", ou, mo, limite, config == "" ? "system buffers, unthrottled" : config)
         n[cas]++; if (apres > max[cas]) max[cas] = apres
         if (!(cas in min) || apres < min[cas]) min[cas] = apres
         borne[cas] = limite + 10
         if (apres >= limite + 10) { tard[cas]++; tous++ }
       } END {
         for (k in n) printf "  %s: %d stops, ended %.1f to %.1f s after (bound %d s), %d past it\n", k, n[k], min[k], max[k], borne[k], tard[k]
         printf "  past the limit + 10 s in all: %d\n", tous
       }' "$log" | sort
  grep -A8 ': Failure$' "$log"
  grep -E '^\[  (FAILED|PASSED) ' "$log"
  rm -f "$log"
  exit 0
fi
log=$(mktemp)
QT_QPA_PLATFORM=offscreen "$tests" --gtest_also_run_disabled_tests --gtest_filter="$filter" | tee "$log" |
  grep -E '^(stopped (in|before) the last phase|stopped mid-put|put read at 50 KB/s|slow read)'
echo "---"
echo "stops heard:   $(grep -c '^stopped in the last phase' "$log") (and $(grep -c '^stopped before the last phase' "$log") that came before it, its window shut: run again)"
awk '/^stopped (in the last phase|mid-put)/ {
       split($0, a, " bytes, limit "); split(a[2], l, " s"); limite = l[1] + 0
       split($0, b, ": heard after "); split(b[2], h, " s"); apres = h[1] + 0
       split(a[2], c, ": heard after "); sub(/^[0-9]+ s, /, "", c[1]); sub(/; $/, "", c[1])
       split(a[1], t, ": "); cas = sprintf("%s %3d MB, limit %d s, %s", $0 ~ /^stopped mid-put/ ? "mid-put   " : "last phase", t[2] / 1048576, limite, c[1] == "" ? "system buffers, unthrottled" : c[1])
       n[cas]++; if (apres > max[cas]) max[cas] = apres
       if (!(cas in min) || apres < min[cas]) min[cas] = apres
       if (apres >= limite + 10) { tard[cas]++; tous++ }
     } END {
       for (k in n) printf "  %s: %d stops, heard %.1f to %.1f s after, %d past the limit + 10 s\n", k, n[k], min[k], max[k], tard[k]
       printf "  past the limit + 10 s in all: %d\n", tous
     }' "$log" | sort
echo "reads complete: $(grep -c '^put read at 50 KB/s.*: complete after' "$log") of $(grep -c '^put read at 50 KB/s' "$log")"
for k in 'TransferRate STOR 25;' 'TransferRate STOR 10;'; do
  echo "slow reads ($k) complete: $(grep '^slow read' "$log" | grep -F "$k" | grep -c ': complete after') of $(grep '^slow read' "$log" | grep -cF "$k")"
done
grep -A8 ': Failure$' "$log"
grep -E '^\[  (FAILED|PASSED) ' "$log"
rm -f "$log"
