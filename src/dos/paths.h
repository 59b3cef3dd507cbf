// DOS paths on the host's file system: "\" separates, a drive letter is
// dropped, names match ignoring the case of a-z, as DOS's file system does.
#pragma once

#include <string>
#include <string_view>

#include "dos/status.h"

namespace dos {

/// Maps a DOS path onto a host path: "\" and "/" separate, a drive is dropped,
/// and each name is matched ignoring the case of a-z (the exact name first,
/// else the first in byte order). kAbsent when a name is not there (it and the
/// rest stay as written); kFailed when a lookup or a directory listing failed.
Status host_path(std::string_view dos_path, std::string& host);

/// A host path made absolute from the current directory, for the sysop's
/// log; as it is when the current directory cannot be had.
std::string absolute(const std::string& host);

/// Whether the path names an existing entry of any kind (access mode 0):
/// kOk, kAbsent or kFailed.
Status exists(std::string_view dos_path);

/// Creates one directory level. A directory that another run made meanwhile
/// counts as made.
Status make_dir(std::string_view dos_path);

}  // namespace dos
