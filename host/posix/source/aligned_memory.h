// SPDX-License-Identifier: MIT
// The threaded readings' own records, which lie on cache lines of their
// own: made in memory aligned as they ask, each member set to its default
// where it is declared. Taken from the C library, not C++'s aligned new, so
// that the program needs no C++ runtime library.
#pragma once

#include <stdlib.h>

#include <new>

// A new T, its members set as T declares them; null when memory runs out.
template <typename T>
T* new_aligned() {
  void* memory = nullptr;
  if (posix_memalign(&memory, alignof(T), sizeof(T)) != 0) return nullptr;
  return new (memory) T;
}

template <typename T>
void delete_aligned(T* object) {
  object->~T();
  free(object);
}
