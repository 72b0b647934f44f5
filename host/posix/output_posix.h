// SPDX-License-Identifier: MIT
// Standard output and standard error on POSIX hosts, as the listing writes them.
#pragma once

#include "host/host.h"

// The report to descriptor 1, the error lines to descriptor 2, in `buffer`;
// line by line when standard output is a terminal; standard output is
// closed when the listing is done.
HostOutput posix_output(char* buffer, std::size_t buffer_bytes);
