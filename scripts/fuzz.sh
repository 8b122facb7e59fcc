#!/usr/bin/env bash
# Builds the fuzzers (clang) and runs each for a chosen time.
#
#   ./scripts/fuzz.sh [-t SECONDS] [-j PARALLEL] [TARGET...]
#
# Defaults: 60 seconds per target, one target at a time, every target. Each run starts from
# the target's seed corpus (tests/fuzz/corpus/<name>) plus, for the URL and minisign targets,
# the inputs of the public conformance data, and works in BUILD_DIR/fuzz-work/<name>. A crash
# input is written to BUILD_DIR/fuzz-artifacts/<name>/; once the fault is fixed, add it to
# tests/fuzz/crashes/<name>/ so the fuzz tests keep running it. A summary line per target
# (time, executions, outcome) goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
parallel=1
while getopts "t:j:" option; do
  case "$option" in
    t) seconds="$OPTARG" ;;
    j) parallel="$OPTARG" ;;
    *) echo "usage: $0 [-t SECONDS] [-j PARALLEL] [TARGET...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

build="${BUILD_DIR:-build-fuzz}"
conformance="${TOLVAREN_CONFORMANCE_DIR:-$(pwd)/../shared/conformance}"
[ -d "$conformance" ] || conformance=/work/shared/conformance

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTOLVAREN_FUZZ=ON -DTOLVAREN_TESTS=OFF -DTOLVAREN_BENCHMARKS=OFF >/dev/null
fi
cmake --build "$build" --target tolvaren_fuzzers --parallel "${BUILD_PARALLEL:-4}" >/dev/null

targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for program in "$build"/fuzz/fuzz_*; do targets+=("$(basename "$program" | sed 's/^fuzz_//')"); done
fi

# Writes each "input" string of a conformance file as one seed file.
conformance_seeds() {
  local json="$1" out="$2"
  [ -f "$json" ] || return 0
  python3 - "$json" "$out" <<'PY'
import json, os, sys
data = json.load(open(sys.argv[1], encoding="utf-8"))
out = sys.argv[2]
n = 0
def walk(value):
    global n
    if isinstance(value, dict):
        if isinstance(value.get("input"), str):
            text = value["input"]
            if isinstance(value.get("base"), str):
                text += "\n" + value["base"]
            with open(os.path.join(out, f"conformance-{n}"), "w", encoding="utf-8",
                      errors="surrogatepass") as f:
                f.write(text)
            n += 1
        for v in value.values():
            walk(v)
    elif isinstance(value, list):
        for v in value:
            walk(v)
walk(data)
PY
}

# Writes each minisign vector (key, signature and message files) as one seed of the minisign
# target's "as given" form: 0x01 (0x03 with -H), key, NUL, signature, NUL, message.
minisign_seeds() {
  local folder="$1" out="$2"
  [ -f "$folder/vectors.json" ] || return 0
  python3 - "$folder" "$out" <<'PY'
import json, os, sys
folder, out = sys.argv[1], sys.argv[2]
data = json.load(open(os.path.join(folder, "vectors.json"), encoding="utf-8"))
read = lambda name: open(os.path.join(folder, name), "rb").read()
for n, vector in enumerate(data.get("vectors", [])):
    try:
        message = read(vector["message"])
        if len(message) > 4096:
            continue
        mode = b"\x03" if "-H" in vector.get("verify_flags", []) else b"\x01"
        seed = mode + read(vector["public_key"]) + b"\0" + read(vector["signature"]) + b"\0" + message
    except (KeyError, OSError):
        continue
    with open(os.path.join(out, f"conformance-{n}"), "wb") as f:
        f.write(seed)
PY
}

run_one() {
  local name="$1"
  local program="$build/fuzz/fuzz_$name"
  local work="$build/fuzz-work/$name" artifacts="$build/fuzz-artifacts/$name"
  local log="$build/fuzz-work/$name.log"
  if [ ! -x "$program" ]; then
    echo "$name: no such fuzzer ($program)" >&2
    return 1
  fi
  mkdir -p "$work" "$artifacts"
  cp -n tests/fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true
  case "$name" in
    url) conformance_seeds "$conformance/wpt-url/urltestdata.json" "$work" ;;
    query_pairs) conformance_seeds "$conformance/wpt-url/urlencoded-parser-data.json" "$work" ;;
    minisign) minisign_seeds "$conformance/minisign" "$work" ;;
  esac
  local status=0
  "$program" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$work" >"$log" 2>&1 || status=$?
  local runs
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  local outcome="nothing found"
  [ "$status" -eq 0 ] || outcome="FAILED (exit $status): see $log and $artifacts"
  echo "$name: ${seconds} s, $runs executions, $outcome"
  return "$status"
}

failed=0
running=0
for name in "${targets[@]}"; do
  run_one "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || failed=1
    running=$((running - 1))
  fi
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
