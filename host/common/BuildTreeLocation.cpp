// The build tree as a place to find the instrument, for programs run from it. Kept in
// a file of its own: a program that defines buildTreeDirectory() itself (the installed
// copies, with InstalledLocation.cpp) never pulls this object, nor its path, out of
// the library.
#include "host/common/QuorvelInstance.h"

namespace quorvel {

const char* QuorvelInstance::buildTreeDirectory() { return QUORVEL_BUILD_COMPONENT_DIR; }

} // namespace quorvel
