#!/bin/sh
# The manual page in the tree is the one installed: it formats without a single warning, holds no
# placeholder that `man -l` would show as it stands, and its title line names the project's
# version.
# Usage: manpage_test.sh PAGE VERSION
set -u
page=$1 version=$2
if ! command -v groff >/dev/null 2>&1; then
    echo "SKIP: groff is not installed (package groff-base)"
    exit 77
fi
status=0
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
    echo "FAIL: groff warns about $page:"
    echo "$warnings"
    status=1
fi
if grep -n '@[A-Za-z_]*@' "$page"; then
    echo "FAIL: $page holds a placeholder"
    status=1
fi
title=$(grep -m 1 '^\.TH ' "$page")
case "$title" in
*"\"Tavoline $version\""*) ;;
*)
    echo "FAIL: the title line of $page does not name Tavoline $version: $title"
    status=1
    ;;
esac
[ "$status" -eq 0 ] && echo "ok: $page formats cleanly and names version $version"
exit "$status"
