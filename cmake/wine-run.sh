#!/bin/sh
# wine-run.sh WINE PROGRAM [ARGUMENT...]: runs a cross-built program under
# wine. A start that fails inside wine can end before the program prints a
# line; its exit status is then the only trace, so a non-zero one goes to
# standard error, which the test's output keeps.
wine="$1"
shift
"$wine" "$@"
status=$?
[ "$status" -eq 0 ] || echo "wine-run: $1 ended with status $status" >&2
exit "$status"
