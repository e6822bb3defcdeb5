#!/bin/bash
# Runs the tests of the given build folders many times over on two loaded cores and prints how
# often each one failed: a test that touches a thread, a process or a timer must not fail by
# chance. Each round is one `ctest -jJOBS` (every test in its own process, as CI runs them), pinned
# to the cores while stress-ng keeps both of them busy.
#
#     tools/stress_tests.sh [-n ROUNDS] [-c CPUS] [-j JOBS] [-R CTEST_REGEX | -T] [-x EXCLUDE_REGEX] BUILD_DIR...
#
# ROUNDS defaults to 200, CPUS to 0,1, JOBS to 2, the regex to every test; -T takes the suites
# that start a thread, a process or a timer, or play a file (the sound library decodes and
# mixes on its own threads). Each suite's runs and failures are printed. The logs of
# failed rounds are kept (their folder is printed). Exits non-zero when any test failed.
set -euo pipefail
cd "$(dirname "$0")/.."

rounds=200
cpus=0,1
jobs=2
regex=.
exclude='^$'
timed='^(StreamTest|Seek|Gapless|FormatsTest|SoundSystem|ClickSound|DeviceTest|TransportTest|BrowserTest|TikoBrowserTest|NowPlaying|MusicKinds|TrackTags|Instances|RegistryFile|StoredSettings|Window[A-Za-z]*|Shell[A-Za-z]*|SystemIdle|SystemTime|VirtualHostTest|SlidePane|PaceFrame|DispatchTest|MainMenu|TagCorpus|VorbisComments|SettingsFirstStart|SettingsWithoutRegistry|OpenFiles|OpenArguments|StorageFolder|DesktopControlsTest|MediaControls)\.|^install_test$'
usage() { echo "usage: $0 [-n ROUNDS] [-c CPUS] [-j JOBS] [-R CTEST_REGEX | -T] [-x EXCLUDE_REGEX] BUILD_DIR..." >&2; exit 2; }
while getopts n:c:j:R:Tx: option; do
    case $option in
        n) rounds=$OPTARG ;;
        c) cpus=$OPTARG ;;
        j) jobs=$OPTARG ;;
        R) regex=$OPTARG ;;
        T) regex=$timed ;;
        x) exclude=$OPTARG ;;
        *) usage ;;
    esac
done
shift $((OPTIND - 1))
[ $# -gt 0 ] || usage
command -v stress-ng >/dev/null || { echo "stress-ng is missing (apt-get install stress-ng)" >&2; exit 2; }
loaders=$(tr ',' '\n' <<<"$cpus" | wc -l)
# As CI runs them: the sound library's threads live as long as the process by design, and
# libdbus, which SDL loads, keeps an allocation for the process's life.
export TSAN_OPTIONS=${TSAN_OPTIONS:-report_thread_leaks=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tools/lsan.supp}

loader=
stop_loader() { [ -z "$loader" ] || { kill "$loader" 2>/dev/null; wait "$loader" 2>/dev/null || true; }; loader=; }
trap stop_loader EXIT

status=0
for build in "$@"; do
    build=$(cd "$build" && pwd)
    cmake --build "$build" --target fixtures >/dev/null
    logs=$(mktemp -d /tmp/ravu-stress-XXXXXX)
    count=$(ctest --test-dir "$build" -N -R "$regex" -E "$exclude" | sed -n 's/^Total Tests: //p')
    echo "== $build: $count tests, $rounds rounds of ctest -j$jobs on cores $cpus under stress-ng --cpu $loaders"
    stress-ng --cpu "$loaders" --taskset "$cpus" --timeout 0 -q &
    loader=$!
    started=$(date +%s)
    : >"$logs/failed"
    # Stopped early (SIGINT, SIGTERM), the summary still covers the rounds that were run.
    stopped=
    trap 'stopped=1' INT TERM
    completed=0
    for round in $(seq "$rounds"); do
        [ -z "$stopped" ] || break
        log="$logs/round-$round.log"
        if taskset -c "$cpus" ctest --test-dir "$build" -R "$regex" -E "$exclude" -j"$jobs" --timeout 300 --output-on-failure >"$log" 2>&1; then
            rm -f "$log"
        else
            # Below "The following tests FAILED:", ctest lists each as "  7 - Suite.Name (Failed)".
            sed -n '/^The following tests FAILED:/,$ s/^[[:space:]]*[0-9]* - \([^ ]*\) (\(.*\))$/\1 \2/p' "$log" |
                tee -a "$logs/failed" | sed "s/^/  round $round: /"
        fi
        # A round cut short by the stop counts neither way.
        [ -n "$stopped" ] || completed=$round
    done
    trap - INT TERM
    stop_loader
    failures=$(wc -l <"$logs/failed")
    # Per suite: its tests, their runs (tests x rounds) and the failures among them.
    ctest --test-dir "$build" -N -R "$regex" -E "$exclude" | sed -n 's/^ *Test *#[0-9]*: \([^.]*\)\..*/\1/p' | sort | uniq -c |
        while read -r tests suite; do
            failed=$(grep -c "^$suite\." "$logs/failed" || true)
            printf '  %-28s %3d tests %6d runs %4d failures\n' "$suite" "$tests" $((tests * completed)) "$failed"
        done
    echo "  $count tests x $completed rounds in $(( $(date +%s) - started )) s: $failures failures"
    if [ "$failures" -gt 0 ]; then
        sort "$logs/failed" | uniq -c | sort -rn | sed 's/^/  /'
        echo "  logs: $logs"
        status=1
    else
        rm -rf "$logs"
    fi
    [ -z "$stopped" ] || { status=1; echo "  stopped after $completed of $rounds rounds"; break; }
done
exit $status
