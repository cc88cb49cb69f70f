#!/bin/sh
# Runs the README's two commands as a new user would, in a fresh minimal Debian (12 or 13) made
# here by debootstrap: only make and git are installed first; `make play` and `make test` must
# install the rest themselves. Slow (a Debian to fetch, then the whole test suite): run it by hand
# and before a release, not from `make test`.
#
# Usage (as root): tools/fresh-debian.sh [RELEASE [DIR]]
#   RELEASE  the Debian release: bookworm (12, unless told) or trixie (13); FRESH_SUITE says the
#            same
#   DIR      where the fresh system is made, a new or empty directory (a temporary one unless
#            told); it is removed at the end unless FRESH_KEEP=1.
#   FRESH_MIRROR   Debian's archive (http://deb.debian.org/debian unless told)
#   FRESH_JOBS     the builds' and tests' jobs (all the cores unless told)
#
# What is checked: `make play` with no terminal builds the program, which then says in one line that
# it needs a terminal and exits 1 (make: 2); `make test` exits 0; the tests leave no tmux socket
# and no temporary folder behind; and the best score of the home that ran them is byte for byte
# what it was. What it cost is told at the end: the times, the packages installed, the disk. The
# tree is cloned from this checkout's HEAD: commit first.
set -eu

say() { echo "fresh: $*"; }
fail() { echo "fresh: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (debootstrap, chroot and mounts)"
tree=$(cd "$(dirname "$0")/.." && pwd)
git -C "$tree" rev-parse HEAD >/dev/null 2>&1 || fail "$tree is not a git checkout"
mirror=${FRESH_MIRROR:-http://deb.debian.org/debian}
suite=${1:-${FRESH_SUITE:-bookworm}}
case "$suite" in
bookworm|trixie) ;;
*) fail "unknown release '$suite' (bookworm or trixie)" ;;
esac
export FRESH_SUITE="$suite"
jobs=${FRESH_JOBS:+JOBS=$FRESH_JOBS}

if ! command -v debootstrap >/dev/null 2>&1; then
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq debootstrap >/dev/null ||
        fail "debootstrap is missing and apt-get could not install it"
fi

if [ $# -ge 2 ]; then
    root=$2
    mkdir -p "$root"
    [ -z "$(ls -A "$root")" ] || fail "$root is not empty"
else
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/tavoline-fresh.XXXXXX")
fi
# The fresh system's / as a machine's is: mktemp makes its folder for root alone, and the tests
# that run as nobody could then read nothing by its path (no terminfo database, say).
chmod 755 "$root"
log=$root.log

# The rest runs in a mount namespace of its own: the mounts inside the fresh system go away with it,
# however the script ends.
if [ "${FRESH_INSIDE:-}" != 1 ]; then
    say "a fresh $suite in $root (log: $log)"
    status=0
    FRESH_INSIDE=1 unshare --mount --propagation private -- "$0" "$suite" "$root" || status=$?
    if [ "${FRESH_KEEP:-0}" != 1 ]; then
        rm -rf --one-file-system "$root"
    fi
    rm -f "$root.play" "$root.test"
    [ $status -eq 0 ] && say "passed" || say "FAILED (status $status; log: $log)"
    exit $status
fi

start=$(date +%s)
elapsed() { echo "$(($(date +%s) - start)) s"; }

debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "debootstrap failed"; }
say "debootstrap done after $(elapsed)"
cp /etc/resolv.conf "$root/etc/resolv.conf"
mount -t proc proc "$root/proc"
mount -t sysfs sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/dev/shm"
mount -t tmpfs tmpfs "$root/tmp"

# A clean environment, as a login on the fresh machine has it: no locale, no terminal. Node.js
# reads its own list of authorities unless told to read the system's (below).
inside() {
    chroot "$root" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        ${trustnode:+NODE_EXTRA_CA_CERTS=/etc/ssl/certs/ca-certificates.crt} sh -c "$1" </dev/null
}

# A machine whose network passes through a proxy of its own authority (a company's, a sandbox's)
# has that authority among its local ones: the fresh system is given them, as its owner would, so
# that npm reaches its registry. Nothing else of this machine's is carried in.
trustnode=""
if ls /usr/local/share/ca-certificates/*.crt >/dev/null 2>&1; then
    mkdir -p "$root/usr/local/share/ca-certificates"
    cp /usr/local/share/ca-certificates/*.crt "$root/usr/local/share/ca-certificates/"
    inside 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq ca-certificates &&
        update-ca-certificates' >>"$log" 2>&1 || { tail -n 20 "$log" >&2; fail "could not add the local authorities"; }
    trustnode=1
    say "this machine's local authorities added"
fi

# The README: "Only make and git must be there first".
inside 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq make git' >>"$log" 2>&1 ||
    { tail -n 20 "$log" >&2; fail "could not install make and git"; }
git clone -q --no-local "$tree" "$root/root/tavoline"
say "make and git installed, tree cloned ($(git -C "$tree" rev-parse --short HEAD)) after $(elapsed)"

# `make play` without a terminal: it sets up and builds, and the program refuses to start.
t=$(date +%s)
status=0
inside "cd /root/tavoline && make play $jobs" >"$root.play" 2>&1 || status=$?
cat "$root.play" >>"$log"
say "make play: status $status after $(($(date +%s) - t)) s: $(tail -n 1 "$root.play")"
[ -x "$root/root/tavoline/build/release/tavoline" ] || fail "make play built no program"
grep -q "needs a terminal" "$root.play" || fail "make play: the program did not say it needs a terminal"
[ $status -eq 2 ] || fail "make play: status $status, where make gives 2 for the program's 1"

# A player's best score in the home that runs the tests, which they must leave as it was.
best=$root/root/.local/state/tavoline/best
mkdir -p "$(dirname "$best")"
printf 'tavoline best 1\nlevel 7\nscore 31400\n' >"$best"
bestsum=$(cksum <"$best")

t=$(date +%s)
status=0
inside "cd /root/tavoline && make test $jobs" >"$root.test" 2>&1 || status=$?
cat "$root.test" >>"$log"
say "make test: status $status after $(($(date +%s) - t)) s: $(tail -n 1 "$root.test")"
[ $status -eq 0 ] || { tail -n 30 "$root.test" >&2; fail "make test failed"; }
[ "$(cksum <"$best" 2>/dev/null)" = "$bestsum" ] && [ ! -e "$best.damaged" ] ||
    fail "the tests changed the best score in the home that ran them"
say "$(inside 'dpkg-query -W -f="\${Status}\n" | grep -c "install ok installed"') packages installed," \
    "$(du -sxh "$root" | cut -f1) on disk"

# Nothing left behind in the fresh system's temporary folder: tmux's sockets live in
# /tmp/tmux-UID, the end-to-end tests' folders are /tmp/tavoline-*.
left=$(cd "$root/tmp" && find . -mindepth 1 \( -path './tmux-*/*' -o -name 'tavoline-*' \) -print | head -n 20)
[ -z "$left" ] || fail "the tests left behind in /tmp: $(echo "$left" | tr '\n' ' ')"
rm -f "$root.play" "$root.test"
say "all done after $(elapsed)"
