#!/usr/bin/env bash
# Cases of scripts/check-wording.sh, each in a repository of its own: what it must find, what it
# must leave alone, which copy it reads (work tree, index, a folder outside git), and the commit
# hook that runs it. A planted text is written with "@" inside its words, taken out when the
# file is made, so that this file holds none of them. Last line: "N passed, N failed".
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
check="$root/scripts/check-wording.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0
failed=0

verdict() {
  local label=$1 expected=$2 actual=$3 output=$4
  if [ "$actual" = "$expected" ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $label: exit $actual, expected $expected"
    [ -z "$output" ] || printf '%s\n' "$output" | sed 's/^/  /'
    failed=$((failed + 1))
  fi
}

# A new repository with one file; prints its folder.
repository() {
  local name=${1//@/} text=${2//@/} folder
  folder=$(mktemp -d "$work/repo.XXXX")
  git -C "$folder" -c init.defaultBranch=main init -q
  mkdir -p "$folder/$(dirname "$name")"
  printf '%s\n' "$text" >"$folder/$name"
  git -C "$folder" add -A
  echo "$folder"
}

# label | file | text | exit expected (1: found, 0: clean)
cases=(
  "a section number in a comment|src/a.cpp|// as Pa@rt 7 of the speci@fication says|1"
  "a dotted section number|ui/src/a.ts|// see Pa@rts 2.121 and 2.122|1"
  "the document's file name|README.md|read sp@ec.md first|1"
  "a piece's name|notes.txt|taken from pie@ce-01, subsystem 3|1"
  "a tracker number|src/b.cpp|// mends iss@ue #47|1"
  "the spec as a source|src/c.cpp|// as per the sp@ec|1"
  "a file named after a piece|docs/pie@ce-02.md|plain words|1"
  "a file named after the document|speci@fication.txt|plain words|1"
  "a process spec and its fields|src/d.cpp|ProcessSpec spec; // the spec's deadline, in spec.args|0"
  "the end-to-end specs folder|tests/e2e/specs/a.test.js|respecting the order of specs/ and its aspects|0"
  "a lower-case part of a body|src/e.cpp|// a multipart body: part 2 is empty, parts 3 and 4 too|0"
  "an issue in plain words|src/f.cpp|// an issue with 3 retries|0"
)
for row in "${cases[@]}"; do
  IFS='|' read -r label name text expected <<<"$row"
  folder=$(repository "$name" "$text")
  output=$(cd "$folder" && "$check" 2>&1)
  verdict "$label" "$expected" $? "$output"
done

# The index and the work tree are read apart: the hook asks for what the commit takes.
folder=$(repository src/g.cpp "// after Pa@rt 3")
printf '%s\n' "// after the third step" >"$folder/src/g.cpp"
output=$(cd "$folder" && "$check" --staged 2>&1)
verdict "a staged mention under a clean work tree, staged" 1 $? "$output"
output=$(cd "$folder" && "$check" 2>&1)
verdict "a staged mention under a clean work tree, work tree" 0 $? "$output"
git -C "$folder" add -A
printf '%s\n' "// after Pa@rt 3" | tr -d @ >"$folder/src/g.cpp"
output=$(cd "$folder" && "$check" --staged 2>&1)
verdict "a mention only in the work tree, staged" 0 $? "$output"

# A folder outside git, such as an export: its files, not its installed packages.
folder=$(mktemp -d "$work/export.XXXX")
mkdir -p "$folder/node_modules/x" "$folder/src"
printf '%s\n' "see the speci@fication" | tr -d @ >"$folder/node_modules/x/README.md"
printf '%s\n' "plain" >"$folder/src/a.cpp"
output=$(cd "$folder" && "$check" 2>&1)
verdict "an export's installed packages" 0 $? "$output"
printf '%s\n' "// Pa@rt 1.2" | tr -d @ >"$folder/src/a.cpp"
output=$(cd "$folder" && "$check" 2>&1)
verdict "an export's own file" 1 $? "$output"

# The commit hook refuses a commit whose staged files cite them.
hook_cases=(
  "a planted mention|notes.txt|from pie@ce-01|1"
  "clean words|notes.txt|from the first step|0"
)
for row in "${hook_cases[@]}"; do
  IFS='|' read -r label name text expected <<<"$row"
  folder=$(repository "$name" "$text")
  mkdir -p "$folder/scripts/hooks"
  cp "$root/scripts/check-wording.sh" "$folder/scripts/"
  cp "$root/scripts/hooks/pre-commit" "$folder/scripts/hooks/"
  output=$(cd "$folder" && bash scripts/hooks/pre-commit 2>&1)
  verdict "the commit hook, $label" "$expected" $? "$output"
done

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
