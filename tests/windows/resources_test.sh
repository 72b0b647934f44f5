#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# filvane.exe's resources as Windows reads them, under wine: the version
# that its properties show, which must be the project's, and its manifest
# (long paths, Windows 7 to 11, run as the invoker).
#   resources_test.sh WINE_RUN PREFIX FILVANE_EXE EXE_RESOURCES_EXE VERSION LICENSE
set -u
wine_run=$1 prefix=$2 exe=$(realpath "$3") dump=$4 version=$5 license=$6
source "$(dirname "$0")/windows_path.sh"
IFS=. read -r major minor patch tweak <<<"$version"
four_parts=${major:-0}.${minor:-0}.${patch:-0}.${tweak:-0}
expected="FILEVERSION $four_parts
PRODUCTVERSION $four_parts
FILETYPE application
Translation 0409 1200
CompanyName The filvane authors
FileDescription Filvane - directory lister
FileVersion $version
InternalName filvane
LegalCopyright $(grep -m 1 '^Copyright ' "$license")
OriginalFilename filvane.exe
ProductName Filvane
ProductVersion $version
longPathAware true
supportedOS {35138b9a-5d96-4fbd-8e2d-a2440225f93a}
supportedOS {4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}
supportedOS {1f676c76-80e1-4239-95bb-83d0f6d0da78}
supportedOS {8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}
requestedExecutionLevel asInvoker
uiAccess false"
got=$("$wine_run" "$prefix" "$dump" "$(windows_path "$exe")" </dev/null)
if [ "$got" != "$expected" ]; then
  echo "FAILED: filvane.exe's resources differ from what they must be (- must, + are):"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$got")
  exit 1
fi
echo "filvane.exe carries version $version and its manifest"
