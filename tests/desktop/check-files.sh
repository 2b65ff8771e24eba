#!/usr/bin/env bash
# What the package installs for the desktop, judged by the validators that
# menus and software centres go by, in a tree laid out as the package lays
# it out (an unpacked .deb, or / once it is installed):
#  - the menu entry: desktop-file-validate finds nothing but its one hint,
#    that the entry is in two main categories (Education and Games, what it
#    is for); it starts /usr/games/multiplication-drill in a terminal;
#  - the AppStream data: appstreamcli validate --pedantic finds nothing; it
#    launches the menu entry; its release is debian/changelog's first
#    entry, version and day;
#  - the keywords: one list for both, in every locale;
#  - the icon, as SVG and as PNG of 48, 64, 128 and 256 pixels.
#
#   bash tests/desktop/check-files.sh ROOT
#
# Prints "desktop files: N passed, M failed".
set -uo pipefail
tree=${1:?usage: bash tests/desktop/check-files.sh ROOT}
repository=$(cd "$(dirname "$0")/../.." && pwd)
source "$repository/tests/steps.sh"
source "$repository/packaging/common.sh"

id=org.multiplication_drill.tables
entry="$tree/usr/share/applications/$id.desktop"
metainfo="$tree/usr/share/metainfo/$id.metainfo.xml"
icons="$tree/usr/share/icons/hicolor"

entry_valid() {
  local report
  report=$(desktop-file-validate "$entry" 2>&1)
  echo "$report" | sed 's/^/    /'
  [[ -f "$entry" && -z "$(echo "$report" | grep -v 'hint: value "Education;Math;Game;KidsGame;" for key "Categories" in group "Desktop Entry" contains more than one main category')" ]]
}
step "desktop-file-validate finds nothing but the two main categories it is meant for" entry_valid
# The environment variable tells the program that its window closes with
# it (see the manual page).
step "the menu entry starts /usr/games/multiplication-drill in a window of its own, under Education and Games" bash -c "
  grep -qx 'Exec=env MULTIPLICATION_DRILL_WINDOW=closes /usr/games/multiplication-drill' '$entry' &&
  grep -qx 'TryExec=/usr/games/multiplication-drill' '$entry' && grep -qx 'Terminal=true' '$entry' &&
  grep -qx 'Categories=Education;Math;Game;KidsGame;' '$entry'"

# The words a search finds the game by: the list of
# packaging/desktop/keywords.txt, the same in the menu entry and in the
# AppStream data, for every locale (a translated list would hide them in
# its own).
same_keywords() {
  local listed desktop appstream
  listed=$(cat "$repository/packaging/desktop/keywords.txt")
  desktop=$(sed -n 's/^Keywords=//p' "$entry" | tr ';' '\n' | sed '/^$/d')
  appstream=$(sed -n 's|^ *<keyword>\(.*\)</keyword>$|\1|p' "$metainfo")
  echo "$desktop" | paste -sd, | sed 's/^/    /'
  [[ -n "$listed" && "$desktop" == "$listed" && "$appstream" == "$listed" ]] &&
    ! grep -q '^Keywords\[' "$entry" && ! grep -q '<keyword xml:lang' "$metainfo"
}
step "the menu entry and the AppStream data give the keywords of keywords.txt, for every locale" same_keywords

metainfo_valid() {
  local report
  report=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1)
  local status=$?
  echo "$report" | sed 's/^/    /'
  [[ $status == 0 && -z "$(echo "$report" | grep -E '^[EWIP]: ')" ]]
}
step "appstreamcli validate --pedantic finds nothing" metainfo_valid
step "the AppStream data launches the menu entry" \
  grep -qF "<launchable type=\"desktop-id\">$id.desktop</launchable>" "$metainfo"
# The release a software centre shows: the changelog's first entry.
release_is_changelogs() {
  local changelog="$repository/debian/changelog" version day
  version=$(drill_version "$repository") &&
    day=$(date -u -d "$(sed -n 's/^ -- .*>  //p' "$changelog" | head -n 1)" +%F) &&
    grep -qF "<release version=\"$version\" date=\"$day\"/>" "$metainfo"
}
step "the AppStream release is the changelog's version and day" release_is_changelogs

icons_at_every_size() {
  local size
  grep -q '^<svg ' "$icons/scalable/apps/$id.svg" || return 1
  for size in 48 64 128 256; do
    file "$icons/${size}x$size/apps/$id.png" | grep -qF "PNG image data, $size x $size," || return 1
  done
}
step "the icon is there as SVG and at 48, 64, 128 and 256 pixels" icons_at_every_size

steps_summary "desktop files"
