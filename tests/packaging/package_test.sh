#!/bin/sh
# Builds the Debian package from the source tree in a Release configure of its own (the test build
# carries the sanitizers) and checks what a user gets: the program in /usr/games, its manual page,
# menu entry and documents in the right places, the dependencies read off the linked libraries, a
# program that tells its version, and a package in which lintian finds no error and no warning.
# Usage: package_test.sh SOURCE_DIR WORK_DIR VERSION GENERATOR CXX_COMPILER
set -u
source_dir=$1 work=$2 version=$3 generator=$4 cxx=$5

fail() {
    echo "FAIL: $*"
    exit 1
}

for tool in dpkg-deb cpack; do
    command -v "$tool" >/dev/null 2>&1 || { echo "SKIP: $tool is not installed"; exit 77; }
done

# The configure is kept between runs so that a rerun only rebuilds what changed.
mkdir -p "$work"
cmake -S "$source_dir" -B "$work/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=Release -DTAVOLINE_TESTS=OFF -DTAVOLINE_SANITIZE=OFF -DTAVOLINE_TSAN=OFF \
    -DTAVOLINE_BENCH=OFF >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/build" -j "$(nproc 2>/dev/null || echo 2)" >"$work/build.log" 2>&1 ||
    { tail -n 40 "$work/build.log"; fail "build"; }
rm -f "$work"/build/tavoline_*.deb
(cd "$work/build" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }

# The web page, built with emscripten where it is there (tools/setup-deps.sh test installs it).
page=""
if command -v emcmake >/dev/null 2>&1; then
    page=./usr/share/tavoline/tavoline.html
fi

set -- "$work"/build/tavoline_"$version"_*.deb
deb=$1
[ -f "$deb" ] || fail "no tavoline_${version}_*.deb in $work/build"
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot read $deb"
printf "%s\n" "$contents"
paths=$(printf "%s\n" "$contents" | awk '{print $6}')
for path in ./usr/games/tavoline ./usr/share/man/man6/tavoline.6.gz \
    ./usr/share/applications/tavoline.desktop ./usr/share/doc/tavoline/README.md \
    ./usr/share/doc/tavoline/LICENSE ./usr/share/doc/tavoline/copyright \
    ./usr/share/doc/tavoline/changelog.gz $page; do
    printf "%s\n" "$paths" | grep -qx "$path" || fail "$path is not in the package"
done
! printf "%s\n" "$paths" | grep -qx ./usr/bin/tavoline || fail "the package also holds usr/bin/tavoline"
printf "%s\n" "$contents" | grep -q '^-rwxr-xr-x root/root .* \./usr/games/tavoline$' ||
    fail "usr/games/tavoline is not an executable owned by root"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavoline ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)', not games"
depends=$(field Depends)
echo "Depends: $depends"
for library in 'libtinfo[0-9]' 'libsdl2-2\.0-0' 'libc6'; do
    printf "%s\n" "$depends" | grep -q "$library" || fail "Depends lacks $library"
done
# The window's font is recommended: a game in a terminal needs nothing of console-data.
! printf "%s\n" "$depends" | grep -q console-data || fail "Depends names console-data"
[ "$(field Recommends)" = console-data ] || fail "Recommends is '$(field Recommends)', not console-data"

# What the package holds works: the program's version is the project's, and the manual page
# formats cleanly and names every option that --help names.
unpacked="$work/unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked" || fail "dpkg-deb -x"
program="$unpacked/usr/games/tavoline"
version_text=$("$program" --version </dev/null 2>&1) || fail "tavoline --version exits with $?: $version_text"
printf "%s\n" "$version_text" | grep -qF "$version" || fail "tavoline --version says '$version_text', not $version"
page=$(gzip -dc "$unpacked/usr/share/man/man6/tavoline.6.gz") || fail "the manual page is not gzip"
if command -v groff >/dev/null 2>&1; then
    warnings=$(printf "%s\n" "$page" | groff -man -ww -z 2>&1)
    [ -z "$warnings" ] || fail "groff warns about the packaged manual page: $warnings"
fi
help_text=$("$program" --help </dev/null 2>&1) || fail "tavoline --help exits with $?"
for option in $(printf "%s\n" "$help_text" | grep -o -- '--[a-z][a-z-]*' | sort -u); do
    escaped=$(printf "%s\n" "$option" | sed 's/-/\\\\-/g')
    printf "%s\n" "$page" | grep -q -- "$escaped" || fail "the manual page does not describe $option"
done
# The documents are the tree's, the copyright file is in Debian's machine-readable form, and the
# menu entry starts the program in a terminal.
doc="$unpacked/usr/share/doc/tavoline"
cmp -s "$doc/README.md" "$source_dir/README.md" || fail "the packaged README.md is not the tree's"
cmp -s "$doc/LICENSE" "$source_dir/LICENSE" || fail "the packaged LICENSE is not the tree's"
head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file does not name its machine-readable format"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -q "^tavoline ($version) " ||
    fail "the changelog does not begin with version $version"
desktop="$unpacked/usr/share/applications/tavoline.desktop"
grep -qx 'Exec=tavoline' "$desktop" || fail "the menu entry does not run tavoline"
grep -qx 'Terminal=true' "$desktop" || fail "the menu entry does not open a terminal"
if command -v desktop-file-validate >/dev/null 2>&1; then
    problems=$(desktop-file-validate "$desktop" 2>&1)
    [ $? -eq 0 ] && [ -z "$problems" ] || fail "desktop-file-validate: $problems"
else
    echo "desktop-file-validate is not installed (package desktop-file-utils): the menu entry is not checked by it"
fi

# Debian's own check of the package: no error and no warning.
if command -v lintian >/dev/null 2>&1; then
    # lintian leaves a folder of its own in the temporary directory: it gets one of ours.
    mkdir -p "$work/lintian-tmp"
    report=$(TMPDIR="$work/lintian-tmp" lintian --tag-display-limit 0 "$deb" 2>&1)
    rm -rf "$work/lintian-tmp"
    printf "%s\n" "$report"
    if printf "%s\n" "$report" | grep -q '^[EW]: '; then
        fail "lintian reports errors or warnings"
    fi
else
    echo "lintian is not installed: the package is not checked by it"
fi
echo "ok: the package holds usr/games/tavoline $version, its manual page, menu entry and documents"
