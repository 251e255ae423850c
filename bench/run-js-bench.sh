#!/usr/bin/env bash
# The JavaScript benchmark: installs its peers into bench/js-peers (npm, this
# script only; CI does not need them), builds the package's modules (preset
# wasm) and writes the section between its markers in bench/RESULTS.md.
# Usage: bash bench/run-js-bench.sh [--quick]
set -euo pipefail
cd "$(dirname "$0")/.."
export NODE_PATH=/usr/share/nodejs
(cd bench/js-peers && npm ci --no-audit --no-fund --prefer-offline >/dev/null)
[ -f js/dist/velmodsp-simd.wasm ] || { cmake --preset wasm >/dev/null && cmake --build --preset wasm -j "$(nproc)" --target velmodsp_js velmodsp_js_simd128 >/dev/null; }
section=$(node bench/js_bench.mjs "$@")
begin='<!-- js_bench: begin -->'
end='<!-- js_bench: end -->'
python3 - "$begin" "$end" "$section" <<'PY'
import re, sys
begin, end, text = sys.argv[1:4]
path = "bench/RESULTS.md"
body = open(path).read()
section = f"{begin}\n## JavaScript package\n\n{text}\n{end}\n"
if begin in body:
    body = re.sub(re.escape(begin) + ".*?" + re.escape(end) + "\n?", lambda m: section, body, flags=re.S)
else:
    body = body.rstrip("\n") + "\n" + section
open(path, "w").write(body)
PY
echo "bench/RESULTS.md: JavaScript section written" >&2
