#!/usr/bin/env bash
# xvfb_run.sh "<server arguments>" <command> [args...]: runs the command under an Xvfb of its own.
# The server picks a free display itself (-displayfd), so any number of these run at once.
set -u
. "$(dirname "$0")/xvfb_lib.sh"
sargs=$1; shift
dir=$(mktemp -d)
# shellcheck disable=SC2086
startXvfb "$dir" $sargs || { rm -rf "$dir"; exit 1; }
"$@"
rc=$?
kill "$xpid" 2>/dev/null; wait "$xpid" 2>/dev/null
rm -rf "$dir"
exit "$rc"
