#!/usr/bin/env bash
# Runs one fuzzer once over every file of the given folders (seed corpus, saved crash inputs)
# and fails when any input crashes, leaks or trips a sanitizer. Missing folders are skipped.
set -euo pipefail
fuzzer="$1"
shift
inputs=()
for folder in "$@"; do
  [ -d "$folder" ] || continue
  while IFS= read -r -d '' file; do inputs+=("$file"); done \
    < <(find "$folder" -type f ! -name '.*' ! -name 'README*' -print0 | sort -z)
done
if [ "${#inputs[@]}" -eq 0 ]; then
  echo "no inputs for $(basename "$fuzzer")" >&2
  exit 1
fi
# Given files (not folders), libFuzzer runs each once and writes nothing.
exec "$fuzzer" -rss_limit_mb=2048 -timeout=25 "${inputs[@]}"
