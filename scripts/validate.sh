#!/usr/bin/env bash
# Validates every plug-in bundle of a build and prints a table per plug-in and
# format; exits non-zero when a check failed.
#
#   scripts/validate.sh [BUILD] [--quick] [velk-validate options...]
#
# BUILD defaults to build/. Without a display the editors are opened under
# Xvfb. The validator gives its child processes a scratch HOME with a copy of
# the LV2 bundles in .lv2 (JUCE's LV2 host looks nowhere else).
set -euo pipefail

build="${1:-build}"
[ $# -gt 0 ] && shift

exe="$build/tools/validate/velk-validate"
bundles="$build/bundles"
if [ ! -x "$exe" ]; then
    echo "validate.sh: $exe is not built" >&2
    exit 1
fi
if [ ! -d "$bundles" ]; then
    echo "validate.sh: no bundles in $bundles" >&2
    exit 1
fi

if [ -z "${DISPLAY:-}" ] && command -v xvfb-run >/dev/null 2>&1; then
    xvfb-run -a "$exe" "$@" "$bundles"
else
    "$exe" "$@" "$bundles"
fi
