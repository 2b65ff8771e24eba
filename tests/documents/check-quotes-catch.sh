#!/usr/bin/env bash
# check-quotes.mjs catches a mended wording: on a copy of the documents,
# one quotation of the program changed in the README, in the French manual
# page and in the Windows LISEZMOI (where the quotation is wrapped over two
# lines) fails the check, naming that document; put back, it passes.
#
#   bash tests/documents/check-quotes-catch.sh [PROGRAM]
#   (PROGRAM: build/multiplication-drill)
set -euo pipefail
repository=$(cd "$(dirname "$0")/../.." && pwd)
cd "$repository"
source tests/steps.sh
program=${1:-build/multiplication-drill}
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
documents=(README.md man/multiplication-drill.6 man/fr/multiplication-drill.6
  packaging/windows/LISEZMOI.txt packaging/windows/README.txt)
for document in "${documents[@]}"; do
  mkdir -p "$copy/$(dirname "$document")"
  cp "$document" "$copy/$document"
done

# catches DOCUMENT SED-SCRIPT: the change fails the check, which names
# DOCUMENT, and the original passes again.
catches() {
  local document=$1 change=$2 report
  cp "$document" "$copy/$document.kept"
  sed -i "$change" "$copy/$document"
  cmp -s "$document" "$copy/$document" && { echo "    the change found nothing to change"; return 1; }
  if report=$(node tests/documents/check-quotes.mjs "$program" "$copy"); then
    echo "    passed with the change"
    return 1
  fi
  grep "^    $document:" <<<"$report" | sed 's/^/  /'
  grep -q "^FAILED: $document " <<<"$report" || return 1
  mv "$copy/$document.kept" "$copy/$document"
  node tests/documents/check-quotes.mjs "$program" "$copy" >/dev/null
}
step "the README's C'est juste. changed fails, put back passes" catches README.md "s/^    C'est juste\.$/    C'est juste !/"
step "the French manual page's closing-window line changed fails, put back passes" \
  catches man/fr/multiplication-drill.6 's/^Tapez sur ENTREE pour fermer la fenetre\.$/Tapez sur ENTRÉE pour fermer la fenêtre./'
step "LISEZMOI's closing-window line, wrapped, changed fails, put back passes" \
  catches packaging/windows/LISEZMOI.txt 's/^  fenetre\. »/  fenêtre. »/'
steps_summary "the quotations check catches"
