#!/bin/sh
# Builds the Debian package from the source tree in a Release configure of its own (the test build
# carries the sanitizers) and checks what a user gets: the program and its manual page in the right
# places, the dependencies read off the linked libraries, and a program that tells its version.
# Usage: package_test.sh SOURCE_DIR WORK_DIR VERSION HAS_PROGRAM GENERATOR CXX_COMPILER
set -u
source_dir=$1 work=$2 version=$3 has_program=$4 generator=$5 cxx=$6

fail() {
    echo "FAIL: $*"
    exit 1
}

if [ "$has_program" != 1 ]; then
    echo "SKIP: this tree does not build the tavoline program yet; nothing to package"
    exit 77
fi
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

set -- "$work"/build/tavoline_"$version"_*.deb
deb=$1
[ -f "$deb" ] || fail "no tavoline_${version}_*.deb in $work/build"
echo "built $(basename "$deb")"

contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb cannot read $deb"
printf "%s\n" "$contents"
for path in ./usr/bin/tavoline ./usr/share/man/man6/tavoline.6.gz; do
    printf "%s\n" "$contents" | awk '{print $6}' | grep -qx "$path" || fail "$path is not in the package"
done
printf "%s\n" "$contents" | grep -q '^-rwxr-xr-x root/root .* \./usr/bin/tavoline$' ||
    fail "usr/bin/tavoline is not an executable owned by root"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tavoline ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', not $version"
[ "$(field Section)" = games ] || fail "Section is '$(field Section)', not games"
depends=$(field Depends)
echo "Depends: $depends"
for library in 'libncursesw[0-9]' 'libsdl2-2\.0-0' 'libc6' 'console-data'; do
    printf "%s\n" "$depends" | grep -q "$library" || fail "Depends lacks $library"
done

# What the package holds works: the program's version is the project's, and the manual page
# formats cleanly and names every option that --help names.
unpacked="$work/unpacked"
rm -rf "$unpacked"
dpkg-deb -x "$deb" "$unpacked" || fail "dpkg-deb -x"
program="$unpacked/usr/bin/tavoline"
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
echo "ok: the package holds usr/bin/tavoline $version and its manual page"
