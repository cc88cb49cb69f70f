#!/bin/sh
# Installs the Debian or Ubuntu packages that a make target needs, and only those that are missing.
# Usage: tools/setup-deps.sh play|package|web|test|bench
set -eu

# console-data: the VGA font of the window (--window); zlib reads it. libx11-dev and libxext-dev:
# the headers of Xlib and its shared-memory extension, which the window loads at run time. The
# bench's xterm (the window bench times the terminal mode in it) takes its usual font from
# xfonts-base. openssh-server and -client: the sshd that the end-to-end test of
# `--join ssh://` starts on a loopback port, and ssh. clang-format and clang-tidy: `make test` checks
# the tree's format and clang-tidy's findings. nettle-dev: the hashes and base64 of the host's
# browser door (the WebSocket's accept key, the page's script hashes), and the sealing of a game
# through a relay; libgnutls28-dev: TLS to a tls:// relay. nats-server: the relay that the tests
# and the relay bench start on loopback ports; openssl: the certificate of the tests' TLS relay.
common="cmake g++ make pkg-config libncurses-dev libsdl2-dev zlib1g-dev libx11-dev libxext-dev console-data nettle-dev libgnutls28-dev"
# What CPack needs to read the Debian package's dependencies off the program: dpkg-shlibdeps
# (dpkg-dev) and file, which finds the binaries. The package test checks the menu entry with
# desktop-file-validate and the package with lintian.
package="file dpkg-dev emscripten node-acorn node-terser node-qrcode-generator"
# The network bench's test hosts: namespaces and their links (iproute2), delay and jitter
# (vde_switch and wirefilter, which need no netem in the kernel), loss (nftables), the round trip
# (ping).
# The browser build (make web, and the package's page): Debian's emscripten, node-acorn, which
# its JavaScript optimiser needs, node-terser, which makes the page's JavaScript smaller,
# node-qrcode-generator, which draws a hosting page's links as QR codes, and the font built into
# the page. Its tests and bench drive
# Debian's chromium (never a browser that npm would fetch) with the driver that package-lock.json
# pins (npm ci, below).
web="cmake make gzip console-data emscripten node-acorn node-terser node-qrcode-generator"
# Node.js and npm from Debian unless the machine has its own (a newer npm that Debian's would
# conflict with).
webtest="chromium"
command -v node >/dev/null 2>&1 || webtest="$webtest nodejs"
command -v npm >/dev/null 2>&1 || webtest="$webtest npm"
netbench="iproute2 vde-switch vde-wirefilter nftables iputils-ping"
case "${1:-play}" in
play) wanted="$common" ;;
package) wanted="$common $package" ;;
web) wanted="$web" ;;
test) wanted="$common $package $web $webtest libgtest-dev tmux groff-base clang libclang-rt-dev clang-format clang-tidy lintian desktop-file-utils xvfb libxtst-dev openssh-server openssh-client nats-server openssl" ;;
bench) wanted="$common $web $webtest libgtest-dev libbenchmark-dev clang libclang-rt-dev tmux python3 python3-pyte nsnake bsdgames xvfb libxtst-dev xterm xfonts-base nats-server $netbench" ;;
*) echo "usage: $0 play|package|web|test|bench" >&2; exit 2 ;;
esac

if ! command -v dpkg-query >/dev/null 2>&1; then
    echo "setup: not a Debian or Ubuntu machine; make sure these are installed: $wanted" >&2
    exit 0
fi

# Each name once: the lists above share some.
missing=""
for package in $wanted; do
    case " $missing " in *" $package "*) continue ;; esac
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $package"
    fi
done

# The browser's driver for the tests and the bench, from the tree's lock file, when it is missing
# or older than the lock file.
npmdeps() {
    case "$1" in
    test|bench) ;;
    *) return 0 ;;
    esac
    root=$(cd "$(dirname "$0")/.." && pwd)
    if [ ! -f "$root/node_modules/.package-lock.json" ] ||
        [ "$root/package-lock.json" -nt "$root/node_modules/.package-lock.json" ]; then
        echo "setup: npm ci (the browser tests' driver, as package-lock.json pins it)"
        (cd "$root" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) || {
            echo "setup: npm ci failed" >&2
            exit 1
        }
    fi
}

if [ -z "$missing" ]; then
    npmdeps "${1:-play}"
    exit 0
fi

# Where the packages cannot be installed from here, the command that installs them, to copy, and
# what to run after it.
cannot() {
    case "${1:-play}" in
    play|test|web|bench) again="make ${1:-play}" ;;
    *) again="$0 $1" ;;
    esac
    echo "setup: cannot install the missing packages: $2. To install them, run:" >&2
    echo "    $3" >&2
    echo "then run $again again." >&2
    exit 1
}
install="apt-get install -y --no-install-recommends$missing"
if [ "$(id -u)" -eq 0 ]; then
    run=""
elif ! command -v sudo >/dev/null 2>&1; then
    cannot "${1:-play}" "not root and no sudo" "su -c 'apt-get update && $install'"
elif sudo -n true 2>/dev/null; then
    run="sudo"
elif [ -t 0 ]; then
    run="sudo" # it asks for the password on the terminal
elif LC_ALL=C sudo -n true 2>&1 | grep -q "password is required"; then
    cannot "${1:-play}" "sudo asks for a password and there is no terminal to ask on" \
        "sudo apt-get update && sudo $install"
else
    cannot "${1:-play}" "not root and sudo refuses" \
        "su -c 'apt-get update && $install'"
fi
export DEBIAN_FRONTEND=noninteractive
# apt's own progress goes to a log, shown only when something fails; each package gets one line.
log=$(mktemp "${TMPDIR:-/tmp}/tavoline-setup.XXXXXX")
trap 'rm -f "$log"' EXIT
echo "setup: installing$missing"
# The package lists may be stale on a fresh machine: update once, then install.
$run env DEBIAN_FRONTEND=noninteractive apt-get update -qq >"$log" 2>&1 || true
# shellcheck disable=SC2086
if ! $run env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >>"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "setup: apt-get could not install:$missing" >&2
    exit 1
fi
for package in $missing; do
    echo "setup: installed $package $(dpkg-query -W -f='${Version}' "$package" 2>/dev/null)"
done
npmdeps "${1:-play}"
