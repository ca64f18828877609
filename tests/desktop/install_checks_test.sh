#!/usr/bin/env bash
# desktop/InstallChecks.cmake: prefixes the menu entry cannot name, and a bin/vistaloom that is not
# an earlier install's link, are refused with a message before anything is copied.
#   install_checks_test.sh <cmake> <InstallChecks.cmake> <build folder>
set -euo pipefail
cmake=$1
checks=$2
build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failed=0
check() {  # expected status, prefix name below $work, what bin/vistaloom is (none, ours, file, link), case
  local expected=$1 prefix="$work/$2" kind=$3 description=$4 status=0 message
  mkdir -p "$prefix/bin"
  case $kind in
    ours) ln -s ../lib/vistaloom/vistaloom "$prefix/bin/vistaloom" ;;
    file) echo "#!/bin/sh" >"$prefix/bin/vistaloom" ;;
    link) ln -s /usr/bin/true "$prefix/bin/vistaloom" ;;
  esac
  message=$("$cmake" -DCMAKE_INSTALL_PREFIX="$prefix" -P "$checks" 2>&1) || status=$?
  if [[ $expected == 0 && $status != 0 || $expected == 1 && $status == 0 ]]; then
    echo "FAIL: $description: status $status"$'\n'"$message"
    failed=1
  elif [[ $status != 0 && $message != *"Vistaloom"* ]]; then
    echo "FAIL: $description: no message"$'\n'"$message"
    failed=1
  fi
}
check 0 plain none "a plain prefix"
check 0 "with space & 'quotes' \$x %u" none "characters the entry escapes"
check 0 again ours "a reinstall over our own link"
check 1 'back\slash' none "a backslash"
check 1 line$'\n'break none "a line break, which would give the entry a second key"
check 1 tab$'\t'x none "a tab"
check 1 escape$'\e'[31m none "an escape character"
check 1 delete$'\x7f' none "DEL"
check 1 users file "a file of the user's own at bin/vistaloom"
check 1 linked link "the user's own link at bin/vistaloom"

# The real install stops before it copies a file, and leaves the user's own program alone.
prefix="$work/real"
mkdir -p "$prefix/bin"
echo "the user's own" >"$prefix/bin/vistaloom"
if "$cmake" --install "$build" --prefix "$prefix" >"$work/log" 2>&1; then
  echo "FAIL: the install went over the user's bin/vistaloom"
  failed=1
fi
if [[ $(cat "$prefix/bin/vistaloom") != "the user's own" || -e $prefix/lib || -e $prefix/share ]]; then
  echo "FAIL: the refused install changed the prefix"
  cat "$work/log"
  failed=1
fi
exit $failed
