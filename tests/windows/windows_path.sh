# SPDX-License-Identifier: MIT
# How the wine tests and the release check name a path of this host to a
# Windows program: on wine's drive Z:, the host's root, with '\' for '/'.
#   source windows_path.sh
# windows_path PATH: PATH, an absolute one, so named.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
