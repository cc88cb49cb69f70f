#!/bin/sh
# The manual page, as written and as installed (with the version filled in), formats without a
# single warning.
# Usage: manpage_test.sh SOURCE_PAGE CONFIGURED_PAGE
set -u
if ! command -v groff >/dev/null 2>&1; then
    echo "SKIP: groff is not installed (package groff-base)"
    exit 77
fi
status=0
for page in "$@"; do
    warnings=$(groff -man -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        echo "FAIL: groff warns about $page:"
        echo "$warnings"
        status=1
    fi
done
if grep -n '@[A-Z_]*@' "$2"; then
    echo "FAIL: $2 still holds a placeholder"
    status=1
fi
[ "$status" -eq 0 ] && echo "ok: $* format cleanly"
exit "$status"
