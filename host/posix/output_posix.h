// Standard output and standard error on POSIX hosts, as the listing writes them.
#pragma once

#include "host/host.h"

// The report to descriptor 1, the error lines to descriptor 2, in `buffer`;
// line by line when standard output is a terminal.
HostOutput posix_output(char* buffer, std::size_t buffer_bytes);
// Closes standard output, so that an error the file system reports only
// then is told too: the status to exit with.
int posix_output_close(const HostOutput& output, ExitStatus status);
