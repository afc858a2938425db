#!/usr/bin/env bash
# Builds the libFuzzer targets (CMake preset "fuzz": clang, ASan, UBSan), makes their seed
# corpora and dictionaries from the program's own content (fuzz/make_seeds.sh), runs each
# target for SECONDS (default 30), then replays the final corpus without fuzzing so that
# non-fatal UBSan reports show. Prints executions, executions per second and findings.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
#   FUZZ_OUT   where corpora, findings and logs go (default build-fuzz/fuzz-out); corpora
#              grow across runs
#   FUZZ_NICE  niceness of the fuzzing processes (default 0)
#   FUZZ_RUNS  stop each target after this many executions (SECONDS still caps the time)
#   FUZZ_SEED  libFuzzer's random seed (default: a new one each run); CI fixes it so that a
#              run gives the same inputs in the same order every time
#   FUZZ_SKIP_BUILD=1  use the targets already built in build-fuzz
# Exit status 1 when any target found something.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_tilelib fuzz_project fuzz_pattern fuzz_archive_entries fuzz_archive
                                     fuzz_main_image fuzz_open_project fuzz_photo_reader)
out=$(realpath -m "${FUZZ_OUT:-build-fuzz/fuzz-out}")
nice_level=${FUZZ_NICE:-0}

if [ "${FUZZ_SKIP_BUILD:-0}" != 1 ]; then
  if [ ! -f build-fuzz/CMakeCache.txt ]; then cmake --preset fuzz >/dev/null; fi
  cmake --build build-fuzz -j2 --target fuzz_all vantorel-cli >/dev/null
fi
runs=()
if [ -n "${FUZZ_RUNS:-}" ]; then runs=(-runs="$FUZZ_RUNS"); fi
if [ -n "${FUZZ_SEED:-}" ]; then runs+=(-seed="$FUZZ_SEED"); fi
bin=build-fuzz/bin

# The seeds come from the program itself; the sanitizers are not what this step tests.
if [ ! -d "$out/seeds/project" ]; then
  ASAN_OPTIONS=detect_leaks=0 bash fuzz/make_seeds.sh "$bin/vantorel-cli" "$out/seeds" >/dev/null
fi

max_len() {
  case $1 in
    fuzz_tilelib) echo 4096 ;;      # compact form: header and a few tiles
    fuzz_project) echo 16384 ;;     # compact form: header and a few dozen cells
    fuzz_open_project) echo 131072 ;; # a whole Mosaic.Prj
    fuzz_pattern) echo 4096 ;;
    *) echo 65536 ;;
  esac
}

export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1:handle_abort=1
export VANTOREL_FUZZ_PROJECT="$out/seeds/project"
failed=0
printf '%-18s %12s %9s %8s %9s %s\n' target executions exec/s seconds findings ubsan-replay
for t in "${targets[@]}"; do
  corpus="$out/corpus/$t"
  findings="$out/findings/$t"
  mkdir -p "$corpus" "$findings" "$out/logs"
  cp -n "$out/seeds/corpus/$t/"* "$corpus/" 2>/dev/null || true
  if [ -d "fuzz/regressions/$t" ]; then cp -n "fuzz/regressions/$t/"* "$corpus/" 2>/dev/null || true; fi
  log="$out/logs/$t.log"
  start=$(date +%s)
  # Every UBSan report is a finding while fuzzing.
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    nice -n "$nice_level" "$bin/$t" "$corpus" -max_total_time="$seconds" -max_len="$(max_len "$t")" \
    -dict="$out/seeds/$t.dict" -artifact_prefix="$findings/" -timeout=60 -rss_limit_mb=3072 \
    -print_final_stats=1 "${runs[@]}" >"$log" 2>&1 || true
  elapsed=$(( $(date +%s) - start ))
  execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  rate=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -1)
  # Crashes, timeouts and memory blow-ups; slow-unit reports are only notes.
  found=$(find "$findings" -type f \( -name 'crash-*' -o -name 'timeout-*' -o -name 'oom-*' \
          -o -name 'leak-*' \) | wc -l)
  # Replay without fork mode: reports that do not stop the run are listed too.
  UBSAN_OPTIONS=halt_on_error=0:print_stacktrace=1 \
    nice -n "$nice_level" "$bin/$t" -runs=0 "$corpus" >"$out/logs/$t.replay.log" 2>&1 || true
  ubsan=$(grep -c 'runtime error:' "$out/logs/$t.replay.log" || true)
  printf '%-18s %12s %9s %8s %9s %s\n' "$t" "${execs:-?}" "${rate:-?}" "$elapsed" "$found" "$ubsan"
  if [ "$found" -gt 0 ] || [ "$ubsan" -gt 0 ] || [ -z "$execs" ]; then failed=1; fi
done
echo "corpora, findings and logs: $out"
exit $failed
