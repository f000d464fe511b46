/*
 * due() times the quiet since the snapshot last differed; saved() or failed() then records the
 * outcome.
 */
#include "host/quorvel/StateAutosave.h"

namespace quorvel {

bool StateAutosave::due(const Snapshot& current, Clock::time_point now)
{
    if (!seen_ || current != *seen_) {
        seen_ = current;
        changedAt_ = now;
    }
    // A change undone before the write matches saved_ again, so nothing is due.
    return (!saved_ || *saved_ != *seen_) && now - changedAt_ >= kQuietTime;
}

void StateAutosave::saved()
{
    // Another due() since the write could mark an unwritten snapshot as saved.
    saved_ = seen_;
    reported_ = false;
}

bool StateAutosave::failed(Clock::time_point now)
{
    changedAt_ = now;
    const bool report = !reported_;
    reported_ = true;
    return report;
}

} // namespace quorvel
