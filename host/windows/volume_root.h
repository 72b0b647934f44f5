// SPDX-License-Identifier: MIT
// Whether a full path is the root of a volume, in each form Windows takes.
#pragma once

#include <cstddef>

// True for a full path, as GetFullPathNameW gives it, that names the root
// of a volume and ends in '\': a drive ("C:\"), a drive through the
// namespaces that bypass the path rules ("\\?\C:\", "\\.\C:\") or a network
// share ("\\server\share\", "\\?\UNC\server\share\").
bool is_volume_root(const char16_t* path, std::size_t length);
