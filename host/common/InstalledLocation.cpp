// Linked into what is installed (quorvel, quorvel-render, the LV2 plug-in): an
// installed program knows no build tree, and looks for the instrument only in the
// registry's folders and beside itself.
#include "host/common/QuorvelInstance.h"

namespace quorvel {

const char* QuorvelInstance::buildTreeDirectory() { return nullptr; }

} // namespace quorvel
