#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# A test that mounts, killed while its mount stands, leaves nothing behind:
# no mount, no loop device, no process. It mounts in a mount namespace of its
# own, which ends with it; `mount -o loop` sets the loop device to detach
# itself once unmounted; the slow file system ends with the test's process.
# Each unmount is held for a minute (strace delays umount2, stopping the
# test at no other call), so that the test is killed, by SIGKILL, once its
# mount is there and before it unmounts. The mount is waited for as long as
# the test runs, however busy the machine.
#   killed_while_mounted.sh TEST_PROGRAM TEST_NAME
set -u
program=$1
name=$2
[ "$(id -u)" = 0 ] || { echo "mounting needs root"; exit 77; }
command -v strace >/dev/null || { echo "strace is not installed"; exit 77; }
scratch=$(mktemp -d "${TMPDIR:-/tmp}/filvane-killed-XXXXXX")
chmod 755 "$scratch"

TMPDIR=$scratch strace -f --seccomp-bpf -qq -o /dev/null -e trace=umount2 -e inject=umount2:delay_enter=60000000 \
  "$program" --gtest_filter="$name" >"$scratch.log" 2>&1 &
tracer=$!
test_process=
mounted=no
while kill -0 "$tracer" 2>/dev/null; do
  [ -n "$test_process" ] || test_process=$(pgrep -P "$tracer" | head -1)
  if [ -n "$test_process" ] && grep -qF " $scratch/" "/proc/$test_process/mountinfo" 2>/dev/null; then
    mounted=yes
    break
  fi
  sleep 0.05
done
if [ $mounted = no ]; then
  kill -KILL "$tracer" 2>/dev/null
  wait "$tracer" 2>/dev/null
  if grep -q '\[  SKIPPED \]' "$scratch.log"; then
    grep -B1 -m1 'Skipped' "$scratch.log"
    rm -rf "$scratch" "$scratch.log"
    exit 77
  fi
  echo "FAILED: $name mounted nothing under $scratch:"
  cat "$scratch.log"
  exit 1
fi
kill -KILL "$test_process"
kill -KILL "$tracer"  # which would hold on in the delay it injects
wait "$tracer" 2>/dev/null

# The namespace's mounts are let go as its last process ends; give the
# kernel a while to release the file systems and the loop devices (a minute
# at most, which only what is truly left behind waits out).
left=
for _ in $(seq 600); do
  left=$( { grep -F " $scratch/" /proc/self/mountinfo | cut -d' ' -f5 | sed 's/^/mount /'
            losetup -a | grep -F "$scratch/" | sed 's/^/loop device /'
            pgrep -a -f -- "$scratch/" | sed 's/^/process /'; } )
  [ -z "$left" ] && break
  sleep 0.1
done
status=0
if [ -n "$left" ]; then
  echo "FAILED: $name, killed while mounted, left behind:"
  echo "$left"
  # Take away what it left, so that this failure does not pile up.
  pgrep -f -- "$scratch/" | while read -r process; do kill -KILL "$process"; done
  grep -F " $scratch/" /proc/self/mountinfo | cut -d' ' -f5 | sort -r | while read -r point; do umount -l "$point"; done
  losetup -a | grep -F "$scratch/" | cut -d: -f1 | while read -r device; do losetup -d "$device"; done
  status=1
else
  echo "$name, killed while mounted, left no mount, loop device or process"
fi
rm -rf "$scratch" "$scratch.log"
exit $status
