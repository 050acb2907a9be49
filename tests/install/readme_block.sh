#!/usr/bin/env bash
# Prints the first fenced code block of the given language that follows a
# heading, so that checks run the README's own text.
# Usage: readme_block.sh <README> "<heading text>" <language>
#   readme_block.sh README.md "Using the library from a program" c
set -euo pipefail
readme=$1 heading=$2 language=$3
awk -v heading="$heading" -v language="$language" '
  /^#+ / { title = $0; sub(/^#+ /, "", title); if (title == heading) found = 1 }
  found && !inside && $0 == "```" language { inside = 1; next }
  inside && /^```/ { done = 1; exit }
  inside { print; printed = 1 }
  END { if (!done || !printed) exit 1 }
' "$readme" || { echo "readme_block.sh: no \`\`\`$language block after \"$heading\" in $readme" >&2; exit 1; }
