# Sourced by the layers whose tests are checks (a formatter, a linter, a build): each check is
# one test, named with its findings as it ends. `report` prints the layer's last line,
# "N passed, N failed".
passed=0
failed=0

# The end of a check: its name, what it printed, and FAILED when it failed.
tell() {
  local name=$1 rc=$2 output=$3
  echo "-- $name"
  [ -z "$output" ] || cat "$output"
  if [ "$rc" -eq 0 ]; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

# One check, shown as it runs.
check() {
  local name=$1
  shift
  echo "-- $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}

# Checks that each keep one core busy run side by side: `start_check NAME COMMAND...` for each,
# then `end_checks`, which tells each one whole as it ends.
check_dir=$(mktemp -d)
trap 'rm -rf "$check_dir"' EXIT
started=()
start_check() {
  local name=$1
  shift
  started+=("$name")
  local file="$check_dir/${#started[@]}"
  # The code lands whole, under its final name, once the check has ended.
  ("$@" >"$file.out" 2>&1; echo $? >"$file.code" && mv "$file.code" "$file.rc") &
}
end_checks() {
  local left=${#started[@]} index
  local -A told=()
  while [ "$left" -gt 0 ]; do
    wait -n 2>/dev/null || true
    for index in "${!started[@]}"; do
      local file="$check_dir/$((index + 1))"
      [ -z "${told[$index]:-}" ] && [ -f "$file.rc" ] || continue
      told[$index]=1
      left=$((left - 1))
      tell "${started[$index]}" "$(cat "$file.rc")" "$file.out"
    done
  done
  started=()
}

report() {
  echo "$passed passed, $failed failed"
}
