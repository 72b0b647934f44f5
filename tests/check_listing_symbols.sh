#!/bin/sh
# SPDX-License-Identifier: MIT
# Fails when the listing's objects call anything outside themselves but the
# memory and string functions, or its sources include a standard header
# beyond <cstddef>, <cstdint> and <cstring>: the listing must build and run
# on a host whose runtime offers no more.
#   check_listing_symbols.sh NM ARCHIVE...
set -eu
nm_tool=$1
shift
allowed='^(memcpy|memmove|memset|memcmp|memchr|strlen)$'
# Added by sanitizers, coverage and hardening (the release's stack protector
# and fortified calls), not by the code.
instrumentation='^(__asan_|__ubsan_|__tsan_|__sanitizer_|__gcov_|__llvm_|_GLOBAL_OFFSET_TABLE_$|__stack_chk_fail$|__[a-z]+_chk$)'
defined=$("$nm_tool" --defined-only --format=just-symbols "$@" 2>/dev/null | sort -u)
undefined=$("$nm_tool" --undefined-only --format=just-symbols "$@" 2>/dev/null | sort -u)
outside=$(printf '%s\n' "$undefined" | grep -v '^$' | grep -vxF "$defined" | grep -vE "$allowed" | grep -vE "$instrumentation" || true)
status=0
if [ -n "$outside" ]; then
  echo "the listing calls functions outside itself:"
  printf '  %s\n' $outside
  status=1
fi
sources=$(dirname "$0")/../listing
headers=$(grep -h '^#include <' "$sources"/*.h "$sources"/*.cc | grep -vE '^#include <(cstddef|cstdint|cstring)>' || true)
if [ -n "$headers" ]; then
  echo "the listing includes headers beyond <cstddef>, <cstdint> and <cstring>:"
  printf '%s\n' "$headers"
  status=1
fi
[ "$status" -eq 0 ] && echo "the listing calls only: $(printf '%s\n' "$undefined" | grep -E "$allowed" | tr '\n' ' ')"
exit "$status"
