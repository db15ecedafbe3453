#!/usr/bin/env bash
# Fuzzes the YMODEM sender for a while: scripts/fuzz.sh [SECONDS] (60 by
# default). Builds the fuzzer with clang in build-fuzz, starts it from a
# copy of the seed corpus and prints one summary line. Exits non-zero when
# a property of the sender failed: the input that broke it is kept in
# build-fuzz/fuzz-findings/ and libFuzzer's whole output in build-fuzz/fuzz.log.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build-fuzz

CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sender_fuzzer -j "$(nproc)" >/dev/null

# libFuzzer adds what it finds to the corpus; the checked-in seeds stay as made.
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
cp tests/fuzz/corpus/* "$corpus"/
mkdir -p "$build/fuzz-findings"
log=$build/fuzz.log
status=0
"$build/tests/fuzz/sender_fuzzer" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
  -dict=tests/fuzz/sender_fuzzer.dict -artifact_prefix="$build/fuzz-findings/" "$corpus" >"$log" 2>&1 || status=$?

done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
coverage=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1 || true)
if [[ $status -ne 0 || -z $done_line ]]; then
  grep -E 'property failed|ERROR: libFuzzer|runtime error|Test unit written' "$log" >&2 || tail -n 20 "$log" >&2
  echo "fuzz: FAILED (exit $status${coverage:+, $coverage}); see $log" >&2
  exit $((status == 0 ? 1 : status))
fi
read -r runs took < <(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) second.*/\1 \2/' <<<"$done_line")
echo "fuzz: $runs executions in $took s ($((runs / (took > 0 ? took : 1))) exec/s), $coverage"
