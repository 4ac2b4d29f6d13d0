#!/bin/bash
# Kills a recording "sonavirex-cli live --record" with SIGKILL at random
# moments after its first flush: while it records, while it stops, while it
# moves the take to its project names, or after it ended. Then it recovers
# what is left as the next start does and checks every take:
#   - a take left under the working names is recovered and its audio holds
#     the emulated array's counter pattern without a gap up to its end;
#   - every project in the folder (.SXProj) is valid and its audio holds the
#     counter pattern too.
# Prints each failed trial, then the fraction of trials whose takes were all
# whole, how the kills fell, and the longest loss: the recording time that
# had passed at the kill (at most the take's planned length) minus the audio
# recovered (an upper bound, since the clock starts when the audio file
# appears, before the first block).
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
now() { date +%s.%N; }
whole=0 recovered_takes=0 finished_takes=0 longest_loss=0
for ((i = 0; i < trials; i++)); do
    records=$root/records-$i
    audio=$records/DEFAULT.SXA
    mics=$(((RANDOM % 2) ? 16 : 64))
    seconds=$((5 + RANDOM % 3)) # the take lasts more than the 1 s a project needs
    "$cli" live --seconds $seconds --mics $mics --frame 1024 --grid 80x60 --video 320x240 \
        --annotated none --snapshot-every 100 --counter-pattern --record \
        --records "$records" --out "$root/out-$i" >"$root/log-$i.txt" 2>&1 &
    pid=$!
    started=""
    for ((w = 0; w < 3000; w++)); do
        [[ -z $started && -e $audio ]] && started=$(now)
        size=$(stat -c %s "$audio" 2>/dev/null || echo 0)
        ((size > 8192)) && break
        sleep 0.01
    done
    [[ -z $started ]] && started=$(now)
    # Anywhere from the first flush to three seconds past the take's planned
    # end (the take counts its seconds from its own start, and stopping and
    # moving it take a while on a loaded machine).
    sleep "$(awk -v r=$RANDOM -v s=$seconds 'BEGIN { printf "%.3f", r / 32768 * (s + 3) }')"
    killed=$(now)
    kill -9 $pid 2>/dev/null
    wait $pid 2>/dev/null
    good=1
    report=""
    if [[ -e $audio ]] || compgen -G "$records/DEFAULT.*" >/dev/null; then
        out=$("$cli" recover --verify-counter --allow-gaps --records "$records" 2>&1)
        if [[ $? -ne 0 || $out != *"counter pattern continuous"* ]]; then
            good=0
            report+="recover: $out"$'\n'
        else
            recovered_takes=$((recovered_takes + 1))
            frames=$(sed -n 's/^counter pattern continuous: \([0-9]*\) frames/\1/p' <<<"$out" | head -1)
            # A take records no more than its planned seconds: a kill while
            # it stops or moves loses nothing more.
            loss=$(awk -v k="$killed" -v s="$started" -v f="${frames:-0}" -v d="$seconds" \
                'BEGIN { t = k - s; if (t > d) t = d; l = t - f / 48000;
                         printf "%.3f", l < 0 ? 0 : l }')
            longest_loss=$(awk -v a="$longest_loss" -v b="$loss" 'BEGIN { print (b > a ? b : a) }')
        fi
    fi
    projects=0
    for project in "$records"/*.SXProj; do
        [[ -e $project ]] || continue
        projects=$((projects + 1))
        out=$("$cli" info --verify-counter --allow-gaps "$project" 2>&1)
        if [[ $? -ne 0 || $out != *"counter pattern continuous"* ]]; then
            good=0
            report+="info $project: $out"$'\n'
        fi
    done
    ((projects > 0)) && finished_takes=$((finished_takes + 1))
    if ((projects == 0)) && ! compgen -G "$records/Recovered*.SXA" >/dev/null &&
        ! grep -q "made no project" "$root/log-$i.txt"; then
        good=0
        report+="no take left at all"$'\n'
    fi
    if ((good)); then
        whole=$((whole + 1))
    else
        echo "trial $i ($mics microphones, ${seconds} s, killed after" \
            "$(awk -v k="$killed" -v s="$started" 'BEGIN { printf "%.2f", k - s }') s):"
        echo "$report"
        ls -l "$records"
        tail -5 "$root/log-$i.txt"
        # KEEP=DIR keeps the failed trials' folders for a closer look.
        [[ -n ${KEEP:-} ]] && mkdir -p "$KEEP" && cp -r "$records" "$KEEP/trial-$i"
    fi
    rm -rf "$records" "$root/out-$i" "$root/log-$i.txt"
done
echo "whole after the kill: $whole of $trials trials ($(awk "BEGIN { printf \"%.2f\", $whole / $trials }"))"
echo "kills that left a take under working names: $recovered_takes; that left a project: $finished_takes"
echo "longest loss: $longest_loss s"
