#!/usr/bin/env bash
# Finds, in the text and the names of the repository's files, references to documents kept
# outside it: the names of the design documents, their numbered sections ("Part" and a number),
# the tracker's numbers. Code, comments, tests and names say what the code does in their own
# words.
#
# Without arguments it reads the work tree's tracked files (every file, outside git); with --staged
# what a commit takes, the index. Prints each finding as FILE:LINE:TEXT, a name as "FILE: name";
# exits 1 when it found any, 0 when none.
set -uo pipefail

# Extended regular expressions, each written so that it does not match its own text.
ignoring_case=(
  'spec[i]fications?'
  'spec[.]md'
  'overview[.]md'
  'piece-[0-9]+'
  '\b(per|see) (the )?spec\b'
  '\bthe spec (says|said|asks|wants|requires|names|calls)\b'
  '\bissues? #?[0-9]+\b'
)
exact_case=(
  '\bParts? [0-9]+(\.[0-9]+)*\b'
)

mode=tree
case "${1:-}" in
  --staged) mode=staged ;;
  "") ;;
  *)
    echo "usage: $0 [--staged]" >&2
    exit 2
    ;;
esac

patterns() {
  local flag=$1
  shift
  local pattern
  for pattern in "$@"; do printf '%s\0%s\0' "$flag" "$pattern"; done
}
mapfile -d '' loose < <(patterns -e "${ignoring_case[@]}")
mapfile -d '' strict < <(patterns -e "${exact_case[@]}")

findings=$(mktemp)
trap 'rm -f "$findings"' EXIT

# One search over the file contents; grep's own failure (status 2 and up) is the check's.
search() {
  "$@" >>"$findings"
  [ $? -le 1 ]
}

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  cd "$(git rev-parse --show-toplevel)" || exit 2
  where=()
  [ "$mode" = tree ] || where=(--cached)
  search git grep "${where[@]}" -I -n -i -E "${loose[@]}" || exit 2
  search git grep "${where[@]}" -I -n -E "${strict[@]}" || exit 2
  names() { git ls-files -z; }
else
  outside=(--exclude-dir=.git --exclude-dir=node_modules --exclude-dir=dist --exclude-dir='build*')
  search grep -r -I -n -i -E "${outside[@]}" "${loose[@]}" . || exit 2
  search grep -r -I -n -E "${outside[@]}" "${strict[@]}" . || exit 2
  names() { find . \( -name .git -o -name node_modules -o -name dist -o -name 'build*' \) -prune \
    -o -type f -printf '%P\0'; }
fi

# The names, one search over all of them each way.
{
  names | grep -z -i -E "${loose[@]}"
  names | grep -z -E "${strict[@]}"
} | while IFS= read -r -d '' name; do echo "$name: the file's name"; done >>"$findings"

[ -s "$findings" ] || exit 0
sort -u "$findings"
exit 1
