#!/usr/bin/env bash
# The installed program, installed into a temporary DESTDIR.
#
#   install.sh files   BUILD VERSION          the install tree; the desktop entry, the AppStream
#                                             metadata and the icons are valid; the manual page
#                                             renders cleanly; copyright and changelog are in
#                                             place; the release date is the version's commit day
#   install.sh run     BUILD VERSION VENDOR   the installed copy, whose bin/ it cannot write,
#                                             works in the user's data folder: started offscreen
#                                             against the demo service it leaves Config.ini, the
#                                             run log and a link to the installed Res there
#   install.sh package BUILD VERSION          cpack -G DEB: the package's name, contents, the
#                                             library packages it depends on, what it recommends
#                                             and suggests, and lintian finds no error in it
#
# Everything lives in a fresh temporary folder, removed after a pass and kept
# after a failure. Every wait has a deadline; the processes started here are
# stopped by their PIDs on any exit.
set -uo pipefail

mode="${1:?mode: files, run or package}"
build=$(realpath "${2:?build folder}")
version="${3:?program version}"
vendor="${4:-}"
[ -n "$version" ] || version=0.0.0.0

work=""
vendor_pid=""
fenwix_pid=""
changelog_stamp=""
failed=0
step="setting up"

source "$(dirname "${BASH_SOURCE[0]}")/../support/processes.sh"

finish() {
  local code=$?
  trap - EXIT INT TERM
  stop "$fenwix_pid"
  stop "$vendor_pid"
  if [ "$failed" = 1 ] || [ "$code" != 0 ]; then
    if [ -n "$work" ]; then
      echo "--- files under $work:"
      find "$work" -path "$work/dest" -prune -o -print | sed "s|^$work/||" | sort | head -n 60
      for f in "$work"/fenwix.out "$work"/vendor.log; do
        [ -f "$f" ] && { echo "--- $(basename "$f") (last lines):"; tail -n 25 "$f"; }
      done
    fi
    echo "install $mode: FAIL at step: $step${work:+ (files kept in $work)}"
    exit 1
  fi
  [ -n "$work" ] && chmod -R u+w "$work" && rm -rf "$work"
  echo "install $mode: PASS"
  exit 0
}
trap finish EXIT
trap 'step="$step (interrupted)"; failed=1; exit 1' INT TERM

fail() {
  echo "install $mode: FAIL: $step: $*"
  failed=1
  exit 1
}

# wait_for SECONDS DESCRIPTION COMMAND...: runs COMMAND every 0.1 s until it
# succeeds, failing with the description after SECONDS or when fenwix ended.
wait_for() {
  local seconds="$1" deadline=$(($(date +%s%N) + $1 * 1000000000))
  step="$2"
  shift 2
  until "$@"; do
    if [ -n "$fenwix_pid" ] && ! alive "$fenwix_pid"; then
      wait "$fenwix_pid" 2>/dev/null
      local code=$?
      fenwix_pid=""
      fail "fenwix ended (exit code $code)"
    fi
    [ "$(date +%s%N)" -lt "$deadline" ] || fail "nothing after $seconds s"
    sleep 0.1
  done
}

need() {
  command -v "$1" >/dev/null || fail "$1 is not installed (scripts/setup installs it)"
}

# The width and height a PNG file declares.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{print ($1 * 2^24 + $2 * 65536 + $3 * 256 + $4) "x" ($5 * 2^24 + $6 * 65536 + $7 * 256 + $8)}'; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fenwix-install-$mode.XXXXXX")
chmod 755 "$work"
dest="$work/dest"
id=org.fenwix.fenwix

install_tree() {
  step="installing into $dest"
  DESTDIR="$dest" cmake --install "$build" --prefix /usr >"$work/install.out" 2>&1 ||
    fail "cmake --install failed: $(tail -n 5 "$work/install.out")"
}

check_files() {
  install_tree
  step="checking the install tree"
  local f
  for f in bin/fenwix share/fenwix/Res/bjt1.jpg share/fenwix/Res/bjt2.jpg share/fenwix/Res/icon/notes.jpg \
    share/applications/$id.desktop share/metainfo/$id.metainfo.xml; do
    [ -s "$dest/usr/$f" ] || fail "usr/$f is missing"
  done
  [ -x "$dest/usr/bin/fenwix" ] || fail "usr/bin/fenwix cannot be run"
  for f in 48 128 256; do
    local icon="$dest/usr/share/icons/hicolor/${f}x${f}/apps/$id.png"
    [ -s "$icon" ] || fail "the ${f} px icon is missing"
    [ "$(png_size "$icon")" = "${f}x${f}" ] || fail "the ${f} px icon is $(png_size "$icon")"
  done

  step="validating the desktop entry"
  need desktop-file-validate
  desktop-file-validate "$dest/usr/share/applications/$id.desktop" || fail "desktop-file-validate refused it"
  local entry="$dest/usr/share/applications/$id.desktop"
  grep -q '^Exec=fenwix$' "$entry" || fail "Exec is not the installed program"
  grep -q "^Icon=$id\$" "$entry" || fail "Icon does not name the installed icons"
  grep -q '^Name\[zh_CN\]=.' "$entry" || fail "no Chinese name"

  step="validating the AppStream metadata"
  need appstreamcli
  local meta="$dest/usr/share/metainfo/$id.metainfo.xml"
  appstreamcli validate --no-net "$meta" || fail "appstreamcli refused it"
  grep -qF "<release version=\"$version\"" "$meta" || fail "the release is not version $version"
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$meta" || fail "no launchable desktop entry"

  check_manual_page
  check_doc_files
  check_release_date
}

# A file compressed as Debian wants it: gzip's best compression (extra flags
# 2) and neither a file name nor a time in the header.
debian_gzip() {
  local file="$1" header
  gzip -t "$file" 2>/dev/null || fail "$file is not gzip data"
  header=$(od -An -tu1 -N10 "$file" | tr -s ' ' | sed 's/^ //')
  read -r -a bytes <<<"$header"
  [ "${bytes[3]}" = 0 ] || fail "$(basename "$file") carries a file name or other header fields (flags ${bytes[3]})"
  [ "${bytes[4]}${bytes[5]}${bytes[6]}${bytes[7]}" = 0000 ] || fail "$(basename "$file") carries a time stamp"
  [ "${bytes[8]}" = 2 ] || fail "$(basename "$file") is not compressed with -9 (extra flags ${bytes[8]})"
}

check_manual_page() {
  step="checking the manual page"
  need man
  local page="$dest/usr/share/man/man1/fenwix.1.gz"
  [ -s "$page" ] || fail "usr/share/man/man1/fenwix.1.gz is missing"
  debian_gzip "$page"
  # As lintian renders it: every warning of man and groff is a fault.
  LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" >/dev/null 2>"$work/man.err" ||
    fail "man -l failed: $(head -n 5 "$work/man.err")"
  [ ! -s "$work/man.err" ] || fail "man -l warns: $(head -n 5 "$work/man.err")"
  # Found by name below the tree's manual folder, as `man fenwix` finds it.
  MANPATH="$dest/usr/share/man" MANWIDTH=100 man -P cat fenwix >"$work/man.txt" 2>"$work/man.err" ||
    fail "man fenwix failed: $(head -n 5 "$work/man.err")"
  local text
  for text in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES "EXIT STATUS" --help --version \
    FENWIX_VERSION_HOST FENWIX_CATALOGUE_HOST FENWIX_DOWNLOAD_HOST FENWIX_HOMEPAGE_HOST FENWIX_DRIVE_ \
    FENWIX_CODEPAGE FENWIX_CA_FILE WINEPREFIX XDG_DATA_HOME Config.ini Config.txt log/ Res/ \
    "fenwix $version"; do
    grep -qF -- "$text" "$work/man.txt" || fail "the manual page does not mention $text"
  done
}

check_doc_files() {
  step="checking copyright and changelog"
  local doc="$dest/usr/share/doc/fenwix"
  [ -s "$doc/copyright" ] || fail "usr/share/doc/fenwix/copyright is missing"
  head -n 1 "$doc/copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable (no Format line)"
  grep -q '^Files: \*$' "$doc/copyright" || fail "the copyright file does not cover every file"
  grep -q '^License: .' "$doc/copyright" || fail "the copyright file names no licence"
  [ -s "$doc/changelog.Debian.gz" ] || fail "usr/share/doc/fenwix/changelog.Debian.gz is missing"
  debian_gzip "$doc/changelog.Debian.gz"
  need dpkg-parsechangelog
  gzip -dc "$doc/changelog.Debian.gz" >"$work/changelog"
  local entry_version
  entry_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>"$work/changelog.err") ||
    fail "dpkg-parsechangelog cannot read it: $(head -n 3 "$work/changelog.err")"
  [ "$entry_version" = "$version-1" ] || fail "the changelog's entry is version $entry_version, not $version-1"
  changelog_stamp=$(dpkg-parsechangelog -l "$work/changelog" -S Timestamp)
}

# The AppStream release, the manual page and the changelog carry the day (and
# the changelog the time) of the commit the build was configured from, never
# the day of the build.
check_release_date() {
  step="checking the release date"
  local source meta="$dest/usr/share/metainfo/$id.metainfo.xml" day
  day=$(sed -n 's/.*<release version="[^"]*" date="\([0-9-]*\)".*/\1/p' "$meta")
  [ -n "$day" ] || fail "the AppStream release has no date"
  grep -F "fenwix $version" "$work/man.txt" | grep -qF "$day" || fail "the manual page's footer is not version $version of $day"
  source=$(sed -n 's/^fenwix_SOURCE_DIR:STATIC=//p' "$build/CMakeCache.txt")
  if ! command -v git >/dev/null || [ -z "$source" ] ||
    [ "$(git -C "$source" rev-parse --show-toplevel 2>/dev/null)" != "$(realpath "$source")" ]; then
    echo "install files: the sources are no git checkout; the release date $day is not compared with a commit"
    return 0
  fi
  local commit_day commit_stamp
  commit_day=$(git -C "$source" log -1 --format=%cs)
  commit_stamp=$(git -C "$source" log -1 --format=%ct)
  [ "$day" = "$commit_day" ] ||
    fail "the release date is $day, the commit's $commit_day (configure again after a commit: cmake --build)"
  [ "$changelog_stamp" = "$commit_stamp" ] ||
    fail "the changelog's time $(date -u -d "@$changelog_stamp") is not the commit's $(date -u -d "@$commit_stamp")"
}

check_run() {
  [ -x "$vendor" ] || fail "fenwix-vendor is not built: $vendor"
  install_tree
  # A home folder whose name code page 936 cannot write (/home/jörg, say):
  # every path the program builds runs through it.
  local program="$dest/usr/bin/fenwix" home="$work/home-jörg-ß-한글-😀"
  local folder="$home/.local/share/fenwix"
  mkdir -p "$home/drive-d/velmor/download" "$home/wine" "$home/runtime" "$work/start"
  chmod 700 "$home/runtime"
  printf 'WINE REGISTRY Version 2\n\n%s 0\n"Install"=dword:00000001\n' \
    '[Software\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full]' >"$home/wine/system.reg"

  # The program's own folder is made read-only. Root may write any folder, so
  # as root the program runs as the ordinary user nobody, who owns the home
  # folder and the folder it is started in but not the installed tree.
  chmod a-w "$dest/usr/bin"
  local as_user=()
  if [ "$(id -u)" = 0 ]; then
    need setpriv
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    chown -R 65534:65534 "$home" "$work/start"
    # A sanitizer build reads its suppressions as that user, too.
    if [[ "${LSAN_OPTIONS:-}" =~ suppressions=([^:]*) ]] && [ -f "${BASH_REMATCH[1]}" ]; then
      cp "${BASH_REMATCH[1]}" "$work/lsan.supp" && chmod 644 "$work/lsan.supp"
      LSAN_OPTIONS="${LSAN_OPTIONS//${BASH_REMATCH[1]}/$work/lsan.supp}"
    fi
  fi
  "${as_user[@]}" test -w "$dest/usr/bin" && fail "the installed bin/ is still writable for the program"

  step="starting fenwix-vendor"
  "$vendor" --log "$work/vendor.log" --cert-out "$work/vendor-cert.pem" --program-version "$version" \
    >"$work/vendor.ports" 2>"$work/vendor.err" &
  vendor_pid=$!
  wait_for 15 "waiting for fenwix-vendor to print its ports" grep -q '^https=[0-9]* http=[0-9]*' "$work/vendor.ports"
  chmod 644 "$work/vendor-cert.pem"
  local https_part http_part
  read -r https_part http_part <"$work/vendor.ports"

  step="starting the installed fenwix"
  (
    cd "$work/start" || exit 1
    unset XDG_DATA_HOME XDG_CONFIG_HOME WAYLAND_DISPLAY DISPLAY
    unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY all_proxy ALL_PROXY
    export HOME="$home" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen
    export FENWIX_DRIVE_D="$home/drive-d" WINEPREFIX="$home/wine" FENWIX_CA_FILE="$work/vendor-cert.pem"
    export FENWIX_VERSION_HOST="127.0.0.1:${https_part#https=}" FENWIX_CATALOGUE_HOST="127.0.0.1:${https_part#https=}"
    export FENWIX_DOWNLOAD_HOST="127.0.0.1:${http_part#http=}" FENWIX_DEMO_MARKERS="$work/start"
    exec "${as_user[@]}" "$program"
  ) >"$work/fenwix.out" 2>&1 &
  fenwix_pid=$!

  log_written() { compgen -G "$folder/log/*.txt" >/dev/null; }
  wait_for 60 "waiting for the run log in $folder/log" log_written
  wait_for 60 "waiting for Config.ini in $folder" test -s "$folder/Config.ini"
  wait_for 60 "waiting for the catalogue to be asked" grep -qF "GET /api/BrindleCart/GetVelmorSoft" "$work/vendor.log"

  step="checking the per-user folder"
  [ -L "$folder/Res" ] || fail "Res in $folder is not a link"
  [ "$(realpath "$folder/Res")" = "$(realpath "$dest/usr/share/fenwix/Res")" ] ||
    fail "Res leads to $(realpath "$folder/Res")"
  [ -z "$(ls -A "$work/start")" ] || fail "fenwix wrote into the folder it was started in: $(ls -A "$work/start")"
  grep -qF "\"$version\"" "$folder"/log/*.txt || fail "the run log lacks the version reply"

  step="ending fenwix with TERM"
  local pid=$fenwix_pid code
  fenwix_pid=""
  kill -TERM "$pid"
  local deadline=$(($(date +%s) + 20))
  while alive "$pid"; do
    [ "$(date +%s)" -lt "$deadline" ] || { fenwix_pid=$pid; fail "fenwix did not end within 20 s of TERM"; }
    sleep 0.1
  done
  wait "$pid"
  code=$?
  [ "$code" = 0 ] || fail "fenwix ended with exit code $code after TERM"
}

check_package() {
  need cpack
  need dpkg-deb
  step="cpack -G DEB"
  (cd "$work" && cpack -G DEB -B "$work/pkg" --config "$build/CPackConfig.cmake") >"$work/cpack.out" 2>&1 ||
    fail "cpack failed: $(tail -n 10 "$work/cpack.out")"
  local deb
  deb="$work/pkg/fenwix_${version}-1_$(dpkg --print-architecture).deb"
  [ -f "$deb" ] || fail "no $(basename "$deb"); made: $(ls "$work/pkg")"

  step="checking the package"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version-1" ] || fail "version $(dpkg-deb -f "$deb" Version)"
  [ -n "$(dpkg-deb -f "$deb" Section)" ] || fail "no section"
  [ -n "$(dpkg-deb -f "$deb" Maintainer)" ] || fail "no maintainer"
  local depends names lib
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "Depends: $depends"
  names=$(tr ',|' '\n\n' <<<"$depends" | awk '{print $1}')
  for lib in libqt6core6 libqt6gui6 libqt6widgets6 libssl3 libjpeg62-turbo libzip4; do
    grep -qx "$lib" <<<"$names" || fail "Depends lacks $lib"
  done

  # Recommended is what the window needs to look right; Wine and the
  # desktop's opener, which bring dozens of packages, are only suggested.
  step="checking Recommends and Suggests"
  local recommends suggests
  recommends=$(dpkg-deb -f "$deb" Recommends | tr ',|' '\n\n' | awk '{print $1}')
  suggests=$(dpkg-deb -f "$deb" Suggests | tr ',|' '\n\n' | awk '{print $1}')
  echo "Recommends: $(dpkg-deb -f "$deb" Recommends); Suggests: $(dpkg-deb -f "$deb" Suggests)"
  grep -qx fonts-wqy-microhei <<<"$recommends" || fail "Recommends lacks fonts-wqy-microhei"
  grep -qx qt6-translations-l10n <<<"$recommends" || fail "Recommends lacks qt6-translations-l10n"
  for lib in wine wine64 xdg-utils; do
    grep -qx "$lib" <<<"$recommends" && fail "$lib is recommended"
    grep -qx "$lib" <<<"$names" && fail "$lib is a dependency"
  done
  for lib in wine xdg-utils; do
    grep -qx "$lib" <<<"$suggests" || fail "Suggests lacks $lib"
  done

  step="checking the package's files"
  dpkg-deb -c "$deb" >"$work/contents"
  for f in ./usr/bin/fenwix ./usr/share/fenwix/Res/bjt1.jpg ./usr/share/applications/$id.desktop \
    ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/48x48/apps/$id.png \
    ./usr/share/man/man1/fenwix.1.gz ./usr/share/doc/fenwix/copyright ./usr/share/doc/fenwix/changelog.Debian.gz; do
    grep -qF " $f" "$work/contents" || fail "the package lacks $f"
  done

  step="lintian"
  if ! command -v lintian >/dev/null; then
    echo "install package: lintian is not installed (scripts/setup installs it); the package is not judged by it"
    return 0
  fi
  # Errors fail; warnings and notes are shown.
  lintian --fail-on error --display-info --show-overrides "$deb" >"$work/lintian.out" 2>"$work/lintian.err"
  local code=$?
  echo "--- lintian:"
  cat "$work/lintian.out"
  [ "$code" = 0 ] || fail "lintian found errors (exit code $code): $(grep '^E:' "$work/lintian.out" | head -n 10; tail -n 3 "$work/lintian.err")"
}

case "$mode" in
  files) check_files ;;
  run) check_run ;;
  package) check_package ;;
  *) fail "unknown mode $mode" ;;
esac
exit 0
