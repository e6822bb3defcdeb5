#!/bin/bash
# Runs the tests of the given build folders many times over on two loaded cores and prints how
# often each one failed: a test that touches a thread, a process or a timer must not fail by
# chance. Each round is one `ctest -j2` (every test in its own process, as CI runs them), pinned
# to the cores while stress-ng keeps both of them busy.
#
#     tools/stress_tests.sh [-n ROUNDS] [-c CPUS] [-R CTEST_REGEX] BUILD_DIR...
#
# ROUNDS defaults to 200, CPUS to 0,1, the regex to every test. The logs of failed rounds are
# kept (their folder is printed). Exits non-zero when any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=200
cpus=0,1
regex=.
usage() { echo "usage: $0 [-n ROUNDS] [-c CPUS] [-R CTEST_REGEX] BUILD_DIR..." >&2; exit 2; }
while getopts n:c:R: option; do
    case $option in
        n) rounds=$OPTARG ;;
        c) cpus=$OPTARG ;;
        R) regex=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || usage
command -v stress-ng >/dev/null || { echo "stress-ng is missing (apt-get install stress-ng)" >&2; exit 2; }
loaders=$(tr ',' '\n' <<<"$cpus" | wc -l)

loader=
stop_loader() { [ -z "$loader" ] || { kill "$loader" 2>/dev/null; wait "$loader" 2>/dev/null || true; }; loader=; }
trap stop_loader EXIT

status=0
for build in "$@"; do
    build=$(cd "$build" && pwd)
    tools/make_fixtures.sh "$build/fixtures" >/dev/null
    logs=$(mktemp -d /tmp/ravu-stress-XXXXXX)
    count=$(ctest --test-dir "$build" -N -R "$regex" | sed -n 's/^Total Tests: //p')
    echo "== $build: $count tests, $rounds rounds of ctest -j2 on cores $cpus under stress-ng --cpu $loaders"
    stress-ng --cpu "$loaders" --taskset "$cpus" --timeout 0 -q &
    loader=$!
    started=$(date +%s)
    : >"$logs/failed"
    for round in $(seq "$rounds"); do
        log="$logs/round-$round.log"
        if taskset -c "$cpus" ctest --test-dir "$build" -R "$regex" -j2 --timeout 300 --output-on-failure >"$log" 2>&1; then
            rm -f "$log"
        else
            # Below "The following tests FAILED:", ctest lists each as "  7 - Suite.Name (Failed)".
            sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) (\(.*\))$/\1 \2/p' "$log" |
                tee -a "$logs/failed" | sed "s/^/  round $round: /"
        fi
    done
    stop_loader
    failures=$(wc -l <"$logs/failed")
    echo "  $count tests x $rounds rounds in $(( $(date +%s) - started )) s: $failures failures"
    if [ "$failures" -gt 0 ]; then
        sort "$logs/failed" | uniq -c | sort -rn | sed 's/^/  /'
        echo "  logs: $logs"
        status=1
    else
        rm -rf "$logs"
    fi
done
exit $status
