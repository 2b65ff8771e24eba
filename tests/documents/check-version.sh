#!/usr/bin/env bash
# Every text that states the package's version states the one
# debian/changelog gives (where the build takes it from): the README's and
# HACKING's artifact names and commands, the manual pages' headers, the
# LISEZMOI and README beside the Windows program and the site. The banner's
# "Zorvandelquistremabudine 1.02" is the program's own text, not the
# package's version, and is left alone. A version that cannot be read
# fails, saying so.
#
#   bash tests/documents/check-version.sh
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repository"
source tests/steps.sh
source packaging/common.sh

version=$(drill_version .)
echo "debian/changelog: $version"
texts=(README.md HACKING.md man/multiplication-drill.6 man/fr/multiplication-drill.6
  packaging/windows/LISEZMOI.txt packaging/windows/README.txt web/page/LISEZMOI.txt)

# states_version FILE: FILE names the package's version somewhere, and
# nowhere another one.
states_version() {
  local stated
  stated=$(grep -oE 'multiplication-drill[ _(-][0-9]+\.[0-9]+' "$1" | grep -oE '[0-9]+\.[0-9]+$' | sort -u)
  [[ "$stated" == "$version" ]] || {
    echo "    $1 states: $(echo "$stated" | paste -sd ' ')"
    return 1
  }
}
for text in "${texts[@]}"; do
  step "$text states version $version, and no other" states_version "$text"
done
step "the manual pages' dates are the changelog's" bash -c "
  date=\$(date -u -d \"\$(dpkg-parsechangelog -S Date)\" +%F) &&
  grep -q \"^\\.TH MULTIPLICATION-DRILL 6 \$date \" man/multiplication-drill.6 &&
  grep -q \"^\\.TH MULTIPLICATION-DRILL 6 \$date \" man/fr/multiplication-drill.6"
steps_summary version
