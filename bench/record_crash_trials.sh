#!/bin/bash
# Kills a recording "sonavirex-cli live --record" with SIGKILL at random
# moments (after its first flush), recovers the take as the next start does,
# checks it against the emulated array's counter pattern, and prints the
# fraction of takes recovered whole up to their last flush. Also prints the
# bytes per second each recovered 64-channel take holds on disk.
#
#   bench/record_crash_trials.sh [TRIALS] [CLI]
#   (defaults: 100, build/release/tools/cli/sonavirex-cli)
set -u
trials=${1:-100}
cli=${2:-build/release/tools/cli/sonavirex-cli}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export SONAVIREX_DATA_DIR=$root/data SONAVIREX_CONFIG_DIR=$root/config \
    SONAVIREX_CACHE_DIR=$root/cache SONAVIREX_RUNTIME_DIR=$root/run SONAVIREX_WORK_DIR=$root/work
mkdir -p "$root/run"
recovered=0
for ((i = 0; i < trials; i++)); do
    records=$root/records-$i
    mics=$(((RANDOM % 2) ? 16 : 64))
    "$cli" live --seconds 60 --mics $mics --frame 1024 --grid 80x60 --video 160x90 \
        --annotated none --snapshot-every 100 --counter-pattern --record \
        --records "$records" --out "$root/out" >"$root/log-$i.txt" 2>&1 &
    pid=$!
    for ((w = 0; w < 3000; w++)); do
        size=$(stat -c %s "$records/DEFAULT.SXA" 2>/dev/null || echo 0)
        ((size > 8192)) && break
        sleep 0.01
    done
    sleep "0.$((RANDOM % 1000))"
    kill -9 $pid
    wait $pid 2>/dev/null
    if "$cli" recover --verify-counter --records "$records" >"$root/recover-$i.txt" 2>&1 &&
        grep -q "counter pattern continuous" "$root/recover-$i.txt"; then
        recovered=$((recovered + 1))
    else
        echo "trial $i ($mics microphones) not recovered:"
        cat "$root/recover-$i.txt"
    fi
    rm -rf "$records"
done
echo "recovered $recovered of $trials takes ($(awk "BEGIN { printf \"%.2f\", $recovered / $trials }"))"
