#!/bin/bash
# Records SECONDS of the 64-microphone emulated array with the synthetic
# camera through "sonavirex-cli live --record" and prints the bytes each
# project member holds per recorded second.
#
#   bench/record_rate.sh [SECONDS] [CLI]
#   (defaults: 10, build/release/tools/cli/sonavirex-cli)
set -eu
seconds=${1:-10}
cli=${2:-build/release/tools/cli/sonavirex-cli}
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export SONAVIREX_DATA_DIR=$root/data SONAVIREX_CONFIG_DIR=$root/config \
    SONAVIREX_CACHE_DIR=$root/cache SONAVIREX_RUNTIME_DIR=$root/run SONAVIREX_WORK_DIR=$root/work
mkdir -p "$root/run"
project=$("$cli" live --seconds "$seconds" --mics 64 --frame 4096 --grid 96x54 --video 640x360 \
    --annotated none --snapshot-every 1000 --record --records "$root/records" --out "$root/out" |
    sed -n 's/^project: //p')
duration=$(sed -n 's/^Duration=//p' "$project" | tr -d '\r')
base=${project%.SXProj}
total=0
for ext in SXA AVI SXM BMP SXProj; do
    size=$(stat -c %s "$base.$ext")
    total=$((total + size))
    awk -v e="$ext" -v s="$size" -v d="$duration" \
        'BEGIN { printf "%-7s %12d bytes %14.0f bytes/s\n", e, s, s / d }'
done
awk -v s="$total" -v d="$duration" \
    'BEGIN { printf "total   %12d bytes %14.0f bytes/s over %.2f s\n", s, s / d, d }'
