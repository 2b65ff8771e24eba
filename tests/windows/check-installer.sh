#!/usr/bin/env bash
# The Windows installer as a school's IT uses it, under Wine's own Windows
# Installer (msiexec), in a Wine prefix of its own:
#  - a silent install, per machine: the program and its texts under
#    Program Files, the Start-menu shortcut to the installed program with
#    the icon, the entry in Apps and Features (name, version, publisher,
#    icon, install location);
#  - the installed program plays the scripted sessions byte for byte as the
#    Linux program does (compare-under-wine.sh);
#  - from the shortcut, in a console window of its own, an early end keeps
#    the summary in view until Enter, and the normal end closes the window
#    (play-from-start-menu.sh, on a display of its own);
#  - an older version (the same files, packed as 1.0) replaced in place by
#    this one, leaving one entry; this one not replaced by the older;
#  - a silent uninstall that leaves nothing under Program Files, the Start
#    menu or the Uninstall key.
#
#   check-installer.sh MSI STAGED-FOLDER LINUX_BINARY
#
# STAGED-FOLDER holds what the installer packs (the build's windows/staged/),
# from which the older version is packed. Exits 77 (reported as skipped,
# with a loud message) when Wine cannot run programs on this machine.
set -uo pipefail
msi=${1:?usage: check-installer.sh MSI STAGED-FOLDER LINUX_BINARY}
staged=${2:?usage: check-installer.sh MSI STAGED-FOLDER LINUX_BINARY}
linux=${3:?usage: check-installer.sh MSI STAGED-FOLDER LINUX_BINARY}
here=$(cd "$(dirname "$0")" && pwd)
repository=$(cd "$here/../.." && pwd)
msi=$(cd "$(dirname "$msi")" && pwd)/$(basename "$msi")

source "$here/skip.sh"
command -v wine >/dev/null || skip "The Windows installer" "wine is not installed"

work=$(mktemp -d)
# Wine keeps its server's socket in a folder of TMPDIR: in ours, removed at
# the end. Its menu builder, which would copy the Start menu into this
# machine's desktop menus, stays off; its home is ours too.
export TMPDIR="$work" WINEPREFIX="$work/prefix" WINEDEBUG=-all HOME="$work/home" XDG_DATA_HOME="$work/home/share" \
  WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" DISPLAY=
mkdir -p "$HOME"
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
wineboot --init >"$work/boot.log" 2>&1 || {
  head -20 "$work/boot.log" >&2
  skip "The Windows installer" "wineboot could not make a Wine prefix"
}
wineserver -w

source "$repository/tests/steps.sh"
source "$repository/packaging/common.sh"

drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/Tables de multiplication"
# The Start menu of all users, where Windows puts a per-machine shortcut;
# Wine 8 puts it in the installing user's.
shortcuts=("$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Tables de multiplication.lnk"
  "$drive_c/users/$(id -un)/AppData/Roaming/Microsoft/Windows/Start Menu/Programs/Tables de multiplication.lnk")
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
product_code=$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "ProductCode" { print $2 }' | tr -d '\r{}')
version=$(msiinfo export "$msi" Property | awk -F'\t' '$1 == "ProductVersion" { print $2 }' | tr -d '\r')

# msiexec ARGUMENTS...: Windows Installer, silent, its log kept; returns
# its status.
msiexec() {
  wine msiexec "$@" /qn /l*v "C:\\msi.log" >"$work/msiexec.out" 2>&1
  local status=$?
  wineserver -w
  return $status
}
# The value NAME of the Uninstall key's entry for PRODUCT-CODE.
entry_value() {  # entry_value PRODUCT-CODE NAME
  wine reg query "$uninstall\\$1" /v "$2" 2>/dev/null | tr -d '\r' |
    awk -v name="$2" '$1 == name { $1 = ""; $2 = ""; sub(/^  */, ""); print }'
}
# The Uninstall key's entries named "Tables de multiplication", one line each.
entries() {
  wine reg query "$uninstall" /s 2>/dev/null | tr -d '\r' | grep -c 'DisplayName.*Tables de multiplication'
}

installs() {
  msiexec /i "$(winepath -w "$msi")" || {
    tail -n 20 "$work/msiexec.out"
    return 1
  }
}
step "a silent install (msiexec /i /qn) succeeds" installs
step "the program, LISEZMOI.txt, README.txt and LICENSE.txt are under Program Files" bash -c "
  cd '$folder' && [[ \$(ls | tr '\n' ' ') == 'LICENSE.txt LISEZMOI.txt README.txt multiplication-drill.exe ' ]] &&
  cmp multiplication-drill.exe '$staged/multiplication-drill.exe'"
# A shell link holds its target's path as text, and its icon's: the
# installer's copy of the icon.
points_at_program() {
  local shortcut found=0
  for shortcut in "${shortcuts[@]}"; do
    [[ -f "$shortcut" ]] || continue
    found=$((found + 1))
    echo "    ${shortcut#"$drive_c/"}"
    { strings -a "$shortcut" && strings -a -el "$shortcut"; } >"$work/shortcut.txt"
    grep -qF 'C:\Program Files\Tables de multiplication\multiplication-drill.exe' "$work/shortcut.txt" &&
      grep -qF "\\Installer\\{$product_code}\\drill.ico" "$work/shortcut.txt" || {
      sed 's/^/    /' "$work/shortcut.txt"
      return 1
    }
  done
  [[ $found == 1 ]]
}
step "the Start menu's shortcut \"Tables de multiplication\" starts the installed program" points_at_program
entry_is_complete() {
  local icon
  icon=$(wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null | tr -d '\r' |
    awk '$1 == "ProductIcon" { $1 = ""; $2 = ""; sub(/^  */, ""); print }')
  [[ "$(entry_value "{$product_code}" DisplayName)" == "Tables de multiplication" ]] &&
    [[ "$(entry_value "{$product_code}" DisplayVersion)" == "$version" ]] &&
    [[ "$(entry_value "{$product_code}" Publisher)" == "The multiplication-drill developers" ]] &&
    [[ "$(entry_value "{$product_code}" InstallLocation)" == 'C:\Program Files\Tables de multiplication\' ]] &&
    [[ "$icon" == "C:\\windows\\Installer\\{$product_code}\\drill.ico" ]] &&
    cmp "$drive_c/windows/Installer/{$product_code}/drill.ico" "$staged/multiplication-drill.ico" || {
    wine reg query "$uninstall\\{$product_code}" 2>&1 | grep -E 'Display|Publisher|InstallLocation' | sed 's/^/    /'
    echo "    icon: $icon"
    return 1
  }
}
step "Apps and Features lists it with its version $version, publisher, icon and folder" entry_is_complete

# The repair line the README gives a school's IT: a deleted program and
# shortcut come back.
repairs() {
  rm -f "$folder/multiplication-drill.exe" "${shortcuts[@]}"
  msiexec /i "$(winepath -w "$msi")" REINSTALL=ALL REINSTALLMODE=amus || {
    tail -n 20 "$work/msiexec.out"
    return 1
  }
  [[ -f "$folder/multiplication-drill.exe" ]] && { [[ -e "${shortcuts[0]}" ]] || [[ -e "${shortcuts[1]}" ]]; }
}
step "the README's repair line restores a deleted program and shortcut" repairs

# What Explorer shows: the program's icon, and in Properties, Details, the
# fields of its version resource (read with icoutils' wrestool).
version_field() {  # version_field NAME: the value of NAME in the program's details
  wrestool -x --raw -t 16 "$folder/multiplication-drill.exe" | iconv -f UTF-16LE -t UTF-8 -c | tr '\0' '\n' |
    awk -v name="$1" 'found && NF { print; exit } $0 ~ name "$" { found = 1 }'
}
carries_icon_and_details() {
  wrestool -x -t 14 "$folder/multiplication-drill.exe" >"$work/program.ico" &&
    [[ "$(icotool -l "$work/program.ico" | sed 's/ --bit-depth.*//')" == "$(printf -- '--icon --index=%s --width=%s --height=%s\n' 1 16 16 2 32 32 3 48 48 4 256 256)" ]] &&
    [[ "$(version_field ProductName)" == "Tables de multiplication" ]] &&
    [[ "$(version_field FileDescription)" == "Tables de multiplication : exercez vos tables" ]] &&
    [[ "$(version_field FileVersion)" == "$version" && "$(version_field ProductVersion)" == "$version" ]] &&
    [[ "$(version_field CompanyName)" == "The multiplication-drill developers" ]] &&
    [[ "$(version_field LegalCopyright)" == *"licence MIT" ]] || {
    local field
    for field in ProductName FileDescription FileVersion ProductVersion CompanyName LegalCopyright; do
      echo "    $field: $(version_field "$field")"
    done
    icotool -l "$work/program.ico" | sed 's/^/    /'
    return 1
  }
}
step "the installed program carries the icon (16, 32, 48, 256 px) and its details" carries_icon_and_details

# The game from that shortcut, in the console window Wine opens for it
# alone; its screenshots stay in build-screenshots/windows/.
plays_from_shortcut() {
  local shortcut
  for shortcut in "${shortcuts[@]}"; do
    [[ -f "$shortcut" ]] && break
  done
  bash "$here/play-from-start-menu.sh" "$shortcut" "$repository/build-screenshots/windows" 2>&1 | sed 's/^/  /'
}
step "from the shortcut, an early end waits for Enter and the normal end closes" plays_from_shortcut

echo "--- the installed program, against the Linux program"
step "the installed program plays the sessions as the Linux program does" \
  bash "$here/compare-under-wine.sh" "$folder/multiplication-drill.exe" "$linux"

uninstalls() {
  msiexec /x "$(winepath -w "$1")" || {
    tail -n 20 "$work/msiexec.out"
    return 1
  }
}
nothing_left() {
  [[ ! -e "$folder" && ! -e "${shortcuts[0]}" && ! -e "${shortcuts[1]}" ]] &&
    ! wine reg query "$uninstall\\{$product_code}" >/dev/null 2>&1 && [[ "$(entries)" == 0 ]]
}
step "a silent uninstall (msiexec /x /qn) succeeds" uninstalls "$msi"
step "nothing is left under Program Files, in the Start menu or under the Uninstall key" nothing_left

# The older version: the same files, packed as 1.0 by the same recipe.
older="$work/older.msi"
packs_older() {
  cmake -DWIXL="$(command -v wixl)" -DMSIBUILD="$(command -v msibuild)" -DFAKETIME="$(command -v faketime)" \
    -DVERSION=1.0 -DRELEASE_DATE=2026-01-01 -DSTAGED="$staged" -DWXS="$repository/packaging/windows/multiplication-drill.wxs" \
    -DMSI="$older" -P "$repository/packaging/windows/make-msi.cmake" >"$work/older.log" 2>&1 || {
    cat "$work/older.log"
    return 1
  }
}
step "an older version (1.0) is packed" packs_older
msi_older_installs() { msiexec /i "$(winepath -w "$older")"; }
step "the older version installs silently" msi_older_installs
step "this version installs over it, silently" installs
one_copy_of_this() {
  [[ "$(entries)" == 1 ]] && [[ "$(entry_value "{$product_code}" DisplayVersion)" == "$version" ]] &&
    [[ -f "$folder/multiplication-drill.exe" ]] || {
    wine reg query "$uninstall" /s 2>&1 | grep -E 'DisplayName|DisplayVersion' | sed 's/^/    /'
    return 1
  }
}
step "one entry is left, of this version, and its program" one_copy_of_this
# Windows Installer ends with 1603 (Wine's status keeps its low byte, 67);
# the message is the launch condition's, which a silent install does not
# show.
refuses_downgrade() {
  msi_older_installs
  local status=$?
  [[ $status == 67 ]] && [[ "$(entries)" == 1 ]] && [[ "$(entry_value "{$product_code}" DisplayVersion)" == "$version" ]] &&
    grep -q '^Property(S): WIX_DOWNGRADE_DETECTED = ' "$drive_c/msi.log" &&
    msiinfo export "$older" LaunchCondition | grep -q $'^NOT WIX_DOWNGRADE_DETECTED\tUne version plus récente des Tables de multiplication est déjà installée' || {
    echo "    status $status"
    return 1
  }
}
step "the older version refuses to replace it, saying why" refuses_downgrade
step "this version uninstalls silently" uninstalls "$msi"
step "after the upgrade too, nothing is left" nothing_left

steps_summary installer
