#!/usr/bin/env bash
# Peak memory of emberforge-render batches: 1 000 against 10 000 small files, and one long file
# (2 hours by default) against a short one. The long file is a WAV header over a sparse file, so it
# costs no disk and reads as silence. Prints the maximum resident set size of each run.
#   bench/batch-memory.sh [build/tools/emberforge-render] [seconds of the long file] [jobs]
set -euo pipefail
render="$(realpath "${1:-build/tools/emberforge-render}")"
long_seconds="${2:-7200}"
jobs="${3:-4}"
work="$(mktemp -d "${TMPDIR:-/tmp}/emberforge-batch-memory.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$long_seconds" <<'PY'
import math, os, struct, sys, wave
rate = 48000
tone = b"".join(struct.pack("<hh", int(12000 * math.sin(i * 0.06)), int(9000 * math.sin(i * 0.09))) for i in range(rate // 10))
for count in (1000, 10000):
    os.makedirs(f"small{count}")
    for i in range(count):
        with wave.open(f"small{count}/s{i:05d}.wav", "wb") as w:
            w.setnchannels(2); w.setsampwidth(2); w.setframerate(rate); w.writeframes(tone)   # 0.1 s each

def sparse_wav(name, seconds, rate=44100):
    data = int(seconds * rate) * 2   # mono, 16-bit
    with open(name, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + data) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 1, rate, rate * 2, 2, 16)
                + b"data" + struct.pack("<I", data))
        f.truncate(44 + data)
sparse_wav("short.wav", 60)
sparse_wav("long.wav", float(sys.argv[1]))
PY

peak() {   # label, then the command
    local label="$1"; shift
    /usr/bin/time -f "%M %e" -o time.txt "$@" >/dev/null
    read -r kb seconds < time.txt
    printf '%-34s max RSS %7.1f MB   %6.1f s\n' "$label" "$(echo "$kb / 1024" | bc -l)" "$seconds"
    rm -rf out
}
echo "emberforge-render batch memory, --jobs $jobs"
peak "1000 files of 0.1 s"            "$render" -r small1000 -o out --jobs "$jobs" -q
peak "10000 files of 0.1 s"           "$render" -r small10000 -o out --jobs "$jobs" -q
peak "one file of 60 s"               "$render" short.wav -o out --bits 16 -q
peak "one file of $long_seconds s"    "$render" long.wav -o out --bits 16 -q
