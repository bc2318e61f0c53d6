#!/usr/bin/env bash
# Builds the Debian package into a temporary folder and checks what it holds:
# the layout, that every library the program needs is a dependency (Qt's German
# texts too), that the
# metainfo names this release, and that the postinst passes where udev is absent.
# Usage: package_contents.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?build folder}" && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  fail "cpack failed: $(tail -n 20 "$out/cpack.log")"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb="$out/zelvorant_${version}_$(dpkg --print-architecture).deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb") (got: $(ls "$out"))"
[[ $(dpkg-deb -f "$deb" Package) == zelvorant && $(dpkg-deb -f "$deb" Version) == "$version" ]] ||
  fail "package name or version wrong"
mkdir "$out/tree" "$out/control"
dpkg-deb -x "$deb" "$out/tree"
dpkg-deb -e "$deb" "$out/control"
tree="$out/tree"

# Layout: the program alone in /opt/zelvorant, the desktop's files under /usr.
id=de.zelvorant.Zelvorant
expected=(
  opt/zelvorant/Zelvorant
  usr/lib/udev/rules.d/60-zelvorant.rules
  usr/share/applications/$id.desktop
  usr/share/metainfo/$id.metainfo.xml
  usr/share/mime/packages/$id.xml
)
for size in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png"); done
for f in "${expected[@]}"; do [[ -f "$tree/$f" ]] || fail "package lacks /$f"; done
[[ $(readlink "$tree/opt/zelvorant/bin/zelvorant") == ../Zelvorant ]] || fail "/opt/zelvorant/bin/zelvorant is not ../Zelvorant"
[[ $(readlink "$tree/usr/bin/zelvorant") == /opt/zelvorant/Zelvorant ]] || fail "/usr/bin/zelvorant is not /opt/zelvorant/Zelvorant"
# The command-line program beside it, on the PATH the same way.
[[ -f "$tree/opt/zelvorant/zelvorant-cli" ]] || fail "package lacks /opt/zelvorant/zelvorant-cli"
[[ $(readlink "$tree/opt/zelvorant/bin/zelvorant-cli") == ../zelvorant-cli ]] || fail "/opt/zelvorant/bin/zelvorant-cli is not ../zelvorant-cli"
[[ $(readlink "$tree/usr/bin/zelvorant-cli") == /opt/zelvorant/zelvorant-cli ]] || fail "/usr/bin/zelvorant-cli is not /opt/zelvorant/zelvorant-cli"
strays=$(cd "$tree" && find . ! -type d | grep -v -e '^\./opt/zelvorant/' -e '^\./usr/share/' -e '^\./usr/lib/udev/rules.d/' -e '^\./usr/bin/zelvorant$' -e '^\./usr/bin/zelvorant-cli$' || true)
[[ -z "$strays" ]] || fail "files outside the layout: $strays"
grep -qx 'Exec=zelvorant %f' "$tree/usr/share/applications/$id.desktop" || fail "the menu entry does not start zelvorant with a file"

# Every shared library the programs need comes from a package it depends on.
depends=$(dpkg-deb -f "$deb" Depends)
for library in $(objdump -p "$tree/opt/zelvorant/Zelvorant" "$tree/opt/zelvorant/zelvorant-cli" | awk '$1 == "NEEDED" {print $2}' | sort -u); do
  # (whole outputs are read: with pipefail an early reader's exit would fail the pipe)
  path=$(ldconfig -p | awk -v l="$library" '$1 == l && /x86-64/ && !found {print $NF; found = 1}')
  [[ -n "$path" ]] || fail "$library is not installed here"
  owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null | awk -F: 'NR == 1 {print $1}') || true
  [[ -n "$owner" ]] || owner=$(dpkg -S "$path" | awk -F: 'NR == 1 {print $1}')
  [[ ", $depends," == *", $owner "* || ", $depends," == *", $owner,"* ]] ||
    fail "$library comes from $owner, which is not in Depends: $depends"
done

# Qt's German texts, which the program loads at start, come from a dependency.
translations=$(dpkg -S "$(qtpaths6 --query QT_INSTALL_TRANSLATIONS 2>/dev/null || echo /usr/share/qt6/translations)/qtbase_de.qm" |
  awk -F: 'NR == 1 {print $1}') || fail "qtbase_de.qm is not installed here"
[[ ", $depends," == *", $translations,"* || ", $depends," == *", $translations "* ]] ||
  fail "Qt's German texts come from $translations, which is not in Depends: $depends"

# The metainfo's newest release is this one.
newest=$(grep -o '<release version="[^"]*"' "$tree/usr/share/metainfo/$id.metainfo.xml" | awk -F'"' 'NR == 1 {print $2}')
[[ "$newest" == "$version" ]] || fail "metainfo's newest release is $newest, the program is $version"

# postinst: executable, valid, and harmless where no udev runs.
[[ -x "$out/control/postinst" ]] || fail "postinst is not executable"
sh -n "$out/control/postinst" || fail "postinst is no valid shell script"
if [[ ! -S /run/udev/control ]]; then
  sh "$out/control/postinst" configure || fail "postinst fails without a running udev"
fi
echo "package $(basename "$deb"): layout, dependencies, release and postinst checked"
