#!/usr/bin/env bash
# scripts/include-graph refuses what it should: in a scratch copy of the tree, each case adds
# one include line and expects the script to fail and name the edge, or to pass where the
# edge is allowed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/copy/scripts"
cp "$root/scripts/include-graph" "$scratch/copy/scripts/"
cp -r "$root/src" "$scratch/copy/src"

check() { # what, file to edit, include line, words expected on stderr
  local status=0
  if [[ -n $2 ]]; then
    cp "$scratch/copy/src/$2" "$scratch/kept"
    printf '%s\n' "$3" >>"$scratch/copy/src/$2"
  fi
  bash "$scratch/copy/scripts/include-graph" >/dev/null 2>"$scratch/err" || status=$?
  if [[ -n $2 ]]; then
    cp "$scratch/kept" "$scratch/copy/src/$2"
  fi
  if [[ -z $4 ]]; then
    ((status == 0)) || { echo "FAIL: $1: exit $status"; cat "$scratch/err"; exit 1; }
  elif ((status != 1)) || ! grep -qF -- "$4" "$scratch/err"; then
    echo "FAIL: $1: exit $status, expected 1 with \"$4\""
    cat "$scratch/err"
    exit 1
  fi
  echo "ok: $1"
}

check "a feature includes another" batch/batch_summary.cpp '#include "folder/folder_crypt.h"' \
  "batch -> folder"
check "a lower layer includes a front door" runs/run_outcome.cpp '#include "shell/main_window.h"' \
  "runs -> shell"
check "the bytes of a format include a run" format/file_kinds.cpp '#include "runs/run_outcome.h"' \
  "format -> runs"
check "a run includes an operation" runs/grouped_run.cpp '#include "operations/file_operations.h"' \
  "runs -> operations"
mkdir "$scratch/copy/src/newfolder"
check "a folder outside the layers" "" "" "newfolder"
rmdir "$scratch/copy/src/newfolder"
check "a front door includes a feature" cli/command_folder.cpp '#include "mailkeys/key_records.h"' ""
