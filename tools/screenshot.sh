#!/bin/sh
# Makes the README's picture: builds the game, runs it in a real xterm on a virtual X display,
# leaves the intro, starts the first level and grabs the xterm window as a PNG.
# Usage: tools/screenshot.sh [OUTPUT.png]        (default doc/screenshot.png)
# Environment: TAVOLINE_PROGRAM (a tavoline to run instead of building one), TAVOLINE_ARGS (its
# options, default "--players 2 --mute"), SHOT_SETTLE (seconds of play before the grab, default 2.5),
# SHOT_WINDOW=1 (grab the game's own window, --window, instead of an xterm).
# Installs what it needs on Debian or Ubuntu, as tools/setup-deps.sh does.
set -eu
cd "$(dirname "$0")/.."
output=${1:-doc/screenshot.png}
args=${TAVOLINE_ARGS:---players 2 --mute}
settle=${SHOT_SETTLE:-2.5}

say() { echo "screenshot: $*" >&2; }

# The tools: a virtual X server, a real terminal, a key sender, a screen grabber, and X's fixed
# bitmap fonts, whose block characters fill their cells exactly as the PC's did.
tools="xvfb xterm xdotool imagemagick xfonts-base"
missing=""
if command -v dpkg-query >/dev/null 2>&1; then
    for package in $tools; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
            missing="$missing $package"
    done
fi
if [ -n "$missing" ]; then
    say "installing$missing"
    run=""
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null 2>&1 || { say "not root and no sudo; please install:$missing"; exit 1; }
        run=sudo
    fi
    export DEBIAN_FRONTEND=noninteractive
    $run apt-get update -qq || true
    # shellcheck disable=SC2086
    $run apt-get install -y -qq --no-install-recommends $missing >/dev/null
fi

if [ -n "${TAVOLINE_PROGRAM:-}" ]; then
    program=$TAVOLINE_PROGRAM
else
    tools/setup-deps.sh play
    cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF >/dev/null
    cmake --build build/release -j "$(nproc 2>/dev/null || echo 2)" --target tavoline >/dev/null
    program=$(pwd)/build/release/tavoline
fi
[ -x "$program" ] || { say "no program at $program"; exit 1; }

# A free display number, and everything started here stopped at the end.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"
work=$(mktemp -d)
xvfb_pid="" xterm_pid=""
cleanup() {
    # Either may be gone already (the game quit and its xterm with it).
    if [ -n "$xterm_pid" ]; then kill "$xterm_pid" 2>/dev/null || true; fi
    if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

Xvfb "$DISPLAY" -screen 0 1280x800x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
tries=0
until xdotool getdisplaygeometry >/dev/null 2>&1; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { cat "$work/xvfb.log" >&2; say "Xvfb did not start"; exit 1; }
    sleep 0.1
done

# An 80x25 xterm with 256 colours and UTF-8, the game in it. SDL gets its silent driver: the
# virtual machine has no sound card, and the picture needs none.
if [ "${SHOT_WINDOW:-0}" = 1 ]; then
    # The game's own window, drawn by SDL's renderer of its own (the display has no graphics card).
    SDL_AUDIODRIVER=dummy SDL_RENDER_DRIVER=software "$program" --window $args >"$work/xterm.log" 2>&1 &
    xterm_pid=$!
    title='^Tavoline$'
else
    LC_ALL=C.UTF-8 SDL_AUDIODRIVER=dummy xterm -u8 -tn xterm-256color -geometry 80x25+0+0 \
        -fn -misc-fixed-medium-r-normal--20-200-75-75-c-100-iso10646-1 -bg black -fg grey90 -b 0 +sb \
        -title tavoline \
        -e sh -c "exec $program $args" >"$work/xterm.log" 2>&1 &
    xterm_pid=$!
    title='^tavoline$'
fi
window=$(xdotool search --sync --onlyvisible --name "$title" | head -n 1)
xdotool windowfocus --sync "$window" 2>/dev/null || xdotool windowfocus "$window"

# Share of the window's pixels that are the board's blue (PC colour 1, in whatever shade the
# terminal gives it), in percent.
blue_percent() {
    import -window "$window" "$work/probe.png" 2>/dev/null || { echo 0; return; }
    convert "$work/probe.png" -format %c histogram:info:- 2>/dev/null | awk '
        { count = $1 + 0; rgb = $2; gsub(/[()]/, "", rgb); split(rgb, c, ",")
          total += count; if (c[3] > 120 && c[1] < 60 && c[2] < 60) blue += count }
        END { if (total == 0) print 0; else printf "%d\n", 100 * blue / total }'
}

# Any key leaves the intro once its tune is over; keys pressed before are kept, and the start
# message ignores all but Space. So press x until the first level's board shows, then Space.
tries=0
while [ "$(blue_percent)" -lt 40 ]; do
    kill -0 "$xterm_pid" 2>/dev/null || { cat "$work/xterm.log" >&2; say "the game ended early"; exit 1; }
    tries=$((tries + 1))
    [ "$tries" -lt 120 ] || { say "the board never showed"; exit 1; }
    xdotool key x
    sleep 0.5
done
sleep 0.3
xdotool key space
sleep "$settle"

mkdir -p "$(dirname "$output")"
import -window "$window" "$work/shot.png"
convert "$work/shot.png" -strip "$output"
say "wrote $output ($(identify -format '%wx%h' "$output"))"

# Leave the game the way a player does.
xdotool key Escape
sleep 0.3
xdotool key y
