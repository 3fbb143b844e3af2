#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the build into a scratch prefix and checks that everything lands where a freedesktop
# desktop looks for it, and that the pieces name each other consistently.
# Usage: check_install.sh CMAKE BUILD_DIR
set -euo pipefail

cmake=$1
build_dir=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

"$cmake" --install "$build_dir" --prefix "$prefix" >/dev/null

share=$prefix/share
desktop=$share/applications/jelvane.desktop
mime=$share/mime/packages/jelvane.xml
icon=$share/icons/hicolor/scalable/apps/jelvane.svg
metainfo=$share/metainfo/io.github.jelvane.Jelvane.metainfo.xml

[ -x "$prefix/bin/jelvane" ] || fail "bin/jelvane missing or not executable"
for f in "$desktop" "$mime" "$icon" "$metainfo"; do
  [ -s "$f" ] || fail "${f#"$prefix"/} missing"
done

# The installed binary must start on its own, outside the build tree.
"$prefix/bin/jelvane" --version >/dev/null || fail "installed jelvane --version failed"

# Chapters inside audio files: the module is installed under the library folder and loaded from
# there on first use; the program itself links none of the libraries it brings.
libdir=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[A-Z]*=//p' "$build_dir/CMakeCache.txt")
module=$prefix/${libdir:-lib}/jelvane/jelvane-audio.so
[ -f "$module" ] || fail "${module#"$prefix"/} missing"
if ldd "$prefix/bin/jelvane" | grep -E 'libavformat|libavcodec|libtag'; then
  fail "bin/jelvane links the audio-file libraries itself"
fi
command -v ffmpeg >/dev/null || fail "ffmpeg not found (Debian package ffmpeg)"
work=$prefix/audio
mkdir "$work"
printf ';FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1000\ntitle=Hello\n' >"$work/old.ffmeta"
ffmpeg -v error -f lavfi -i sine=duration=2 -i "$work/old.ffmeta" -map 0 -map_chapters 1 \
  -c:a libmp3lame -b:a 32k "$work/in.mp3" || fail "ffmpeg cannot make the test MP3"
LD_DEBUG=files "$prefix/bin/jelvane" import "$work/in.mp3" "$work/in.jelvane" 2>"$work/ld.log" || {
  grep -v '^ *[0-9]*:' "$work/ld.log" >&2
  fail "installed jelvane import of an MP3 failed"
}
grep -q "file=$module " "$work/ld.log" || fail "jelvane import did not load $module"
"$prefix/bin/jelvane" embed "$work/in.jelvane" "$work/in.mp3" --output "$work/out.mp3" ||
  fail "installed jelvane embed into an MP3 failed"
[ "$(ffprobe -v error -show_entries chapter_tags=title -of csv=p=0 "$work/out.mp3")" = Hello ] ||
  fail "jelvane embed did not write the chapter read from in.mp3"
# Without it the commands that need it say so, naming where it belongs.
mv "$module" "$module.away"
if message=$("$prefix/bin/jelvane" import "$work/in.mp3" "$work/again.jelvane" 2>&1); then
  fail "jelvane import of an MP3 succeeded without the module"
fi
case "$message" in
  *"Reading and writing chapters inside audio files needs $module: "*) ;;
  *) fail "jelvane import without the module says: $message" ;;
esac
mv "$module.away" "$module"

if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$desktop" || fail "desktop-file-validate rejects jelvane.desktop"
else
  echo "desktop-file-validate not found: desktop entry syntax not checked" >&2
fi

xml_ok() {
  if command -v xmllint >/dev/null; then
    xmllint --noout "$1"
  else
    /usr/bin/python3 -c 'import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])' "$1"
  fi
}
xml_ok "$mime" || fail "jelvane.xml is not well-formed XML"
xml_ok "$icon" || fail "jelvane.svg is not well-formed XML"

# The software centres' description: valid, and naming the desktop entry that was installed.
command -v appstreamcli >/dev/null || fail "appstreamcli not found (Debian package appstream)"
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli rejects the metainfo"
grep -q '<launchable type="desktop-id">jelvane.desktop</launchable>' "$metainfo" ||
  fail "the metainfo does not launch jelvane.desktop"
# The newest release listed is the version the program says it is.
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -n1)
[ -n "$release" ] || fail "the metainfo has no release"
case "$("$prefix/bin/jelvane" --version)" in
  *" $release "* | *" $release") ;;
  *) fail "the metainfo's release $release is not the program's version" ;;
esac

# The entry must point at what was installed: the launcher, the icon and the MIME type.
entry() { sed -n "s/^$1=//p" "$desktop" | head -n1; }
exec_line=$(entry Exec)
[ "${exec_line%% *}" = jelvane ] || fail "Exec does not start jelvane: $exec_line"
case "$exec_line" in *%F* | *%f* | *%U* | *%u*) ;; *) fail "Exec passes no files: $exec_line" ;; esac
[ "$(entry Icon)" = jelvane ] || fail "Icon is not jelvane"
entry MimeType | grep -q '^application/x-jelvane;' || fail "MimeType lacks application/x-jelvane"
grep -q 'type="application/x-jelvane"' "$mime" || fail "jelvane.xml does not declare the type"

# The MIME database tool is what desktops run on the folder; it must take the file and map the
# extension to the type. The prefix is on its search path only so that it does not warn.
if command -v update-mime-database >/dev/null; then
  XDG_DATA_DIRS=$share update-mime-database "$share/mime" 2>"$prefix/mime.log" || {
    cat "$prefix/mime.log" >&2
    fail "update-mime-database rejects jelvane.xml"
  }
  [ ! -s "$prefix/mime.log" ] || {
    cat "$prefix/mime.log" >&2
    fail "update-mime-database warns about jelvane.xml"
  }
  grep -q 'application/x-jelvane:\*\.jelvane' "$share/mime/globs2" ||
    fail "*.jelvane is not mapped to application/x-jelvane"
fi

echo "installed layout ok"
