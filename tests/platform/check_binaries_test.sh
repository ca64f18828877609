#!/usr/bin/env bash
# scripts/check-binaries against small programs linked with each kind of library search path.
#   check_binaries_test.sh <check-binaries> <C compiler>
set -euo pipefail
check=$1
cc=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tree/bin" "$work/tree/lib" "$work/open"
chmod 0777 "$work/open"
echo 'int main(void) { return 0; }' >"$work/main.c"

# expected status | linker search path option (empty: none) | case
cases=(
  "0||no search path at all"
  "0|-Wl,-rpath,/usr/lib|an absolute system folder"
  "0|-Wl,-rpath,\$ORIGIN/../lib|\$ORIGIN staying inside the build folder"
  "1|-Wl,-rpath,:|empty entries: the current folder"
  "1|-Wl,-rpath,/usr/lib:|a trailing empty entry"
  "1|-Wl,-rpath,lib|a relative folder"
  "1|-Wl,-rpath,\$ORIGIN/../..|\$ORIGIN leaving the build folder"
  "1|-Wl,-rpath,$work/open|a folder that others can write to"
  "1|-Wl,-rpath,$work/absent|a folder that does not exist yet"
  "1|-Wl,--disable-new-dtags,-rpath,:|an empty old-style RPATH"
)

failed=0
for row in "${cases[@]}"; do
  IFS='|' read -r expected option name <<<"$row"
  rm -f "$work/tree/bin/probe"
  # shellcheck disable=SC2086
  "$cc" "$work/main.c" $option -o "$work/tree/bin/probe"
  status=0
  "$check" "$work/tree" 2>/dev/null || status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL: $name: status $status, expected $expected" >&2
    failed=1
  fi
done
exit "$failed"
