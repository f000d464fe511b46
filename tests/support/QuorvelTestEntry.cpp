// The instrument registered in-process for the tests, so they can reach the object
// behind an instance as well as drive it through the instance API.
#include "plugin/Quorvel.h"
#include "platform/au/AUPlugInDispatch.h"

QUORVEL_AU_ENTRY(quorvel::Quorvel, QuorvelTestEntry)
