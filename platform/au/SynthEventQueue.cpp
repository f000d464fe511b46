/*
 * Producers claim a position by advancing a shared counter, fill its cell, then publish it through
 * the cell's sequence. The single consumer takes cells in position order and frees each for the
 * next lap. Clear and DropBefore discard by popping, so they belong to the consumer too.
 */
#include "platform/au/SynthEventQueue.h"

#include <bit>

namespace quorvel {

// A bounded multi-producer queue in the style of Dmitry Vyukov's: each cell carries a
// sequence number that tells producers whether it is free for their position and the
// consumer whether it holds the event of its position.
SynthEventQueue::SynthEventQueue(std::size_t capacity)
{
    // With a single cell, the filled mark (position + 1) would look free to the next push. 1000
    // rounds up to 1024, mask 1023.
    const std::size_t size = std::bit_ceil(capacity < 2 ? std::size_t(2) : capacity);
    cells_ = std::make_unique<Cell[]>(size);
    mask_ = size - 1;
    for (std::size_t i = 0; i < size; ++i)
        cells_[i].sequence.store(i, std::memory_order_relaxed);
}

bool SynthEventQueue::Push(const SynthEvent& event)
{
    std::size_t position = enqueuePosition_.load(std::memory_order_relaxed);
    for (;;) {
        Cell& cell = cells_[position & mask_];
        const std::size_t sequence = cell.sequence.load(std::memory_order_acquire);
        const auto difference = static_cast<std::ptrdiff_t>(sequence - position);
        if (difference == 0) {
            if (enqueuePosition_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed)) {
                cell.event = event;
                // Stored after the copy, so a consumer that sees it sees the whole event; until
                // then Pop stops here, even with later cells filled.
                cell.sequence.store(position + 1, std::memory_order_release);
                return true;
            }
        } else if (difference < 0) {
            // The cell still holds the event of one lap ago.
            return false;
        } else {
            position = enqueuePosition_.load(std::memory_order_relaxed);
        }
    }
}

bool SynthEventQueue::Pop(SynthEvent& event)
{
    const std::size_t position = dequeuePosition_.load(std::memory_order_relaxed);
    Cell& cell = cells_[position & mask_];
    if (cell.sequence.load(std::memory_order_acquire) != position + 1)
        return false;
    event = cell.event;
    // Frees the cell for the next lap: with 8 cells, position 3 leaves 11.
    cell.sequence.store(position + mask_ + 1, std::memory_order_release);
    dequeuePosition_.store(position + 1, std::memory_order_relaxed);
    return true;
}

const SynthEvent* SynthEventQueue::Peek(std::size_t ahead) const
{
    if (ahead > mask_)
        return nullptr;
    const std::size_t position = dequeuePosition_.load(std::memory_order_relaxed) + ahead;
    const Cell& cell = cells_[position & mask_];
    return cell.sequence.load(std::memory_order_acquire) == position + 1 ? &cell.event : nullptr;
}

void SynthEventQueue::DropBefore(std::size_t mark)
{
    SynthEvent discarded;
    // Signed, so a mark already passed drops nothing; mark 10 at position 7 pops 7, 8 and 9.
    while (static_cast<std::ptrdiff_t>(mark - dequeuePosition_.load(std::memory_order_relaxed)) > 0 && Pop(discarded)) {
    }
}

void SynthEventQueue::Clear()
{
    SynthEvent discarded;
    while (Pop(discarded)) {
    }
}

}
