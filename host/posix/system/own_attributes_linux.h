// SPDX-License-Identifier: MIT
// Where a directory on Linux keeps its entries' own attributes, and reading
// them for one entry, for the Linux access (access_linux.cc).
#pragma once

#include "host/posix/system/directory_access.h"
#include "host/posix/system/own_attributes.h"

// Chosen once per open directory, by its file system's type (fstatfs) and
// what the directory itself answers; on other file systems, user.DOSATTRIB
// where the directory itself carries it.
AttributeSource attribute_source_of(int directory_fd);

// Reads the own attributes of `name` in the directory into `entry`; 0 also
// where it has none (they are made up then), else the errno value of the
// failed reading. Runs on several threads at once.
int read_own_attributes(int directory_fd, const char* name, AttributeSource source, EntryStat* entry);
