// The bundle's only exports. Both serve every call, the music-device ones (MIDI
// events, note starts and stops) included, whichever the registration names.

#include "plugin/Quorvel.h"
#include "platform/au/AUPlugInDispatch.h"

QUORVEL_AU_ENTRY(quorvel::Quorvel, QuorvelEntry)
QUORVEL_AU_MUSIC_DEVICE_FACTORY(quorvel::Quorvel, QuorvelFactory)
