#pragma once

#include "host/render/RenderOptions.h"

#include <string>

namespace quorvel {

// Checks made before any work, so that a render never replaces what the user owns
// and never throws its result away at the end:
//
// - no output (--out, --save-state) is the same file as an input (--sample, --state,
//   --midi) or as the other output: compared by device and inode, so another
//   spelling, a symbolic link or a hard link of the same file is caught too;
// - the --save-state file can be made in its folder (the --out file is opened at
//   once by its writer).
//
// Each answers "" or one line naming the arguments at fault.                  // CT
std::string findOutputClash(const RenderOptions& options);
std::string checkStateFolderWritable(const std::string& path);

} // namespace quorvel
