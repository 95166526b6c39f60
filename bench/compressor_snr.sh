#!/usr/bin/env bash
# Round-trip signal-to-noise ratio of the codec pack's encoders against ffmpeg's encoders for the
# same formats and block sizes, on music-like material (plucked chords with a swept tone, from
# sox). Every file is decoded by the main module, so only the encoders differ; the last column
# is ffmpeg's file decoded by ffmpeg itself, whose IMA ADPCM decoder rounds its steps otherwise.
#
#   bash bench/compressor_snr.sh [builddir]
set -euo pipefail
build=${1:-build}
tool=$build/bin/zelsound
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

snr() { # <reference.raw> <decoded.raw> <channels>: dB over the reference's length
  python3 - "$1" "$2" <<'PY'
import sys, struct, math
a = open(sys.argv[1], 'rb').read(); b = open(sys.argv[2], 'rb').read()
n = min(len(a), len(b)) // 2
x = struct.unpack('<%dh' % n, a[:2 * n]); y = struct.unpack('<%dh' % n, b[:2 * n])
s = sum(v * v for v in x); e = sum((p - q) ** 2 for p, q in zip(x, y))
print('%.2f' % (10 * math.log10(s / e)) if e else 'inf')
PY
}

printf '%-8s %-9s %-10s %-8s %-8s %-8s\n' format channels rate pack ffmpeg ffmpeg-own
for channels in 1 2; do
  for rate in 22050 44100; do
    in=$work/music.wav
    sox -R -n -r $rate -b 16 -c $channels "$in" synth 6 pluck C3 pluck E3 pluck G3 pluck C5 \
      synth 6 sine fmod 440-880 vol 0.7 fade 0 6 0.5 2>/dev/null
    sox "$in" -t raw -e signed -b 16 -L "$work/ref.raw"
    block=$(( (rate <= 11025 ? 256 : rate <= 22050 ? 512 : 1024) * channels ))

    "$tool" convert --compress adpcm "$in" "$work/pack.wav"
    ffmpeg -loglevel error -y -i "$in" -c:a adpcm_ima_wav -block_size $block "$work/ff.wav"
    for f in pack ff; do
      "$tool" convert --compress none "$work/$f.wav" "$work/$f-linear.wav"
      sox "$work/$f-linear.wav" -t raw "$work/$f.raw"
    done
    ffmpeg -loglevel error -y -i "$work/ff.wav" -f s16le "$work/ff-own.raw"
    printf '%-8s %-9s %-10s %-8s %-8s %-8s\n' adpcm $channels $rate "$(snr "$work/ref.raw" "$work/pack.raw")" \
      "$(snr "$work/ref.raw" "$work/ff.raw")" "$(snr "$work/ref.raw" "$work/ff-own.raw")"

    "$tool" convert --compress ima4 "$in" "$work/pack.aiff"
    ffmpeg -loglevel error -y -i "$in" -c:a adpcm_ima_qt -f aiff "$work/ff.aiff"
    for f in pack ff; do
      "$tool" convert --compress none "$work/$f.aiff" "$work/$f-linear.wav"
      sox "$work/$f-linear.wav" -t raw "$work/$f.raw"
    done
    ffmpeg -loglevel error -y -i "$work/ff.aiff" -f s16le "$work/ff-own.raw"
    printf '%-8s %-9s %-10s %-8s %-8s %-8s\n' ima4 $channels $rate "$(snr "$work/ref.raw" "$work/pack.raw")" \
      "$(snr "$work/ref.raw" "$work/ff.raw")" "$(snr "$work/ref.raw" "$work/ff-own.raw")"
  done
done
