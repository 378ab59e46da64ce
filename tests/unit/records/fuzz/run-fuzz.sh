#!/bin/sh
# Builds the reader fuzz target with clang in its own folder (the fuzz preset) and runs it for a
# bounded time over a seed corpus made from the test fixtures. Usage: run-fuzz.sh BUILD_DIR [SECONDS]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../../../.." && pwd)
build=$1
seconds=${2:-60}
cmake -S "$top" -B "$build" --preset fuzz
cmake --build "$build"

seeds="$build/seeds"
corpus="$build/corpus"
rm -rf "$seeds"
mkdir -p "$seeds" "$corpus"
fixtures="$here/../fixtures"
n=0
seed() { # selector byte, file
  n=$((n + 1))
  { printf "\\$(printf '%03o' "$1")"; cat "$2"; } > "$seeds/seed-$n"
}
for f in "$fixtures"/signals/*.json; do seed 0 "$f"; done
seed 1 "$fixtures/answers/desk.json"
seed 2 "$fixtures/answers/station.json"
seed 3 "$fixtures/answers/search.json"
seed 4 "$fixtures/answers/room_token.json"
seed 5 "$fixtures/answers/ack.json"
seed 6 "$fixtures/answers/tokens.json"
seed 7 "$fixtures/answers/credentials.json"

# Sanitizer reports end the run with a failure; so does a crash or a leak.
exec "$build/tests/unit/records/fuzz/records_fuzz" -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -dict="$here/json.dict" "$corpus" "$seeds"
