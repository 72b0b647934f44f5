// SPDX-License-Identifier: MIT
// Standard output and standard error on MS-DOS: handles 1 and 2, written
// with function 40h, every line feed as a carriage return and a line feed.
#pragma once

#include <cstddef>

#include "host/host.h"

HostOutput dos_output(char* buffer, std::size_t buffer_bytes);
