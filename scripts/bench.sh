#!/usr/bin/env bash
# Builds and runs the benchmarks. Figures are ratios against baselines measured in the same run.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${ZARPO_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
# Decoder side: open + first samples against plain FFmpeg; exact MP3 length against ffprobe.
"$build/bench/bench_decode" "${ZARPO_BENCH_WORK:-${TMPDIR:-/tmp}/zarpo-bench-decode}"
# Player: trigger to first frame through TocaArquivo (a button press minus the GUI) against FFmpeg.
"$build/bench/bench_player" "${ZARPO_BENCH_WORK:-${TMPDIR:-/tmp}/zarpo-bench-player}"
# Engine: trigger to first frame at the device callback against plain FFmpeg; concurrent MP3
# players without underruns; offline mixing of 120 inputs against ffmpeg amix.
"$build/bench/bench_engine" "${ZARPO_BENCH_WORK:-${TMPDIR:-/tmp}/zarpo-bench-engine}"
# Soundboard window: a 120-button grid build, program start to first grid, press to first frame
# through the window against FFmpeg.
"$build/bench/bench_app" "${ZARPO_BENCH_WORK:-${TMPDIR:-/tmp}/zarpo-bench-app}"
# Data layer: create a database from the schema, attach, one committed button post.
"$build/bench/bench_data"
