/*
 * Chains notes through pointers the notes carry themselves. Both inserting methods end in link,
 * which first takes the note out of any list that still holds it. Remove clears the note's links
 * and list_, and a null list_ marks a note that is in no list.
 */
#include "platform/au/SynthNoteList.h"

namespace quorvel {

void SynthNoteList::link(SynthNote& note, SynthNote* before)
{
    if (note.list_ != nullptr)
        note.list_->Remove(note);
    note.list_ = this;
    note.next_ = before;
    note.previous_ = before != nullptr ? before->previous_ : tail_;
    if (note.previous_ != nullptr)
        note.previous_->next_ = &note;
    else
        head_ = &note;
    if (before != nullptr)
        before->previous_ = &note;
    else
        tail_ = &note;
    ++count_;
}

void SynthNoteList::InsertByStart(SynthNote& note)
{
    // Taken out before the walk, or the note could be picked as its own neighbour.
    if (note.list_ == this)
        Remove(note);
    // Walk from the end: a note usually moves into a state after the notes already in it.
    SynthNote* after = tail_;
    while (after != nullptr && after->startOrder_ > note.startOrder_)
        after = after->previous_;
    // With starts 3, 5 and 9, a note of 7 stops at 5 and goes before 9; with no earlier note it
    // becomes the head.
    link(note, after != nullptr ? after->next_ : head_);
}

void SynthNoteList::PushBack(SynthNote& note)
{
    if (note.list_ == this)
        Remove(note);
    link(note, nullptr);
}

SynthNote* SynthNoteList::PopFront()
{
    SynthNote* note = head_;
    if (note != nullptr)
        Remove(*note);
    return note;
}

void SynthNoteList::Remove(SynthNote& note)
{
    if (note.list_ != this)
        return;
    if (note.previous_ != nullptr)
        note.previous_->next_ = note.next_;
    else
        head_ = note.next_;
    if (note.next_ != nullptr)
        note.next_->previous_ = note.previous_;
    else
        tail_ = note.previous_;
    note.previous_ = note.next_ = nullptr;
    note.list_ = nullptr;
    --count_;
}

void SynthNoteList::Clear()
{
    while (head_ != nullptr)
        Remove(*head_);
}

}
