#pragma once

// The notes of one state (or the free voices): an intrusive doubly linked list that
// keeps its notes in the order they started, oldest first, which is the order the
// render loop plays them in. Nothing here allocates; a note is in at most one list.

#include "platform/au/SynthNote.h"

namespace quorvel {

class SynthNoteList {
public:
    SynthNoteList() = default;  // CT
    SynthNoteList(const SynthNoteList&) = delete;
    SynthNoteList& operator=(const SynthNoteList&) = delete;

    SynthNote* First() const { return head_; }                // RT
    static SynthNote* Next(const SynthNote& note) { return note.next_; }  // RT
    UInt32 Count() const { return count_; }                    // RT
    bool Empty() const { return head_ == nullptr; }            // RT
    bool Contains(const SynthNote& note) const { return note.list_ == this; }  // RT

    // Inserts the note where its start order puts it (after every note that started
    // earlier); a note in another list is taken out of it first. // RT
    void InsertByStart(SynthNote& note);
    // Appends at the end, whatever the start order (the free list). // RT
    void PushBack(SynthNote& note);
    // Takes the first note out; null when empty. // RT
    SynthNote* PopFront();
    // Takes the note out; a note of another list is left alone. // RT
    void Remove(SynthNote& note);
    // Forgets every note (their links are cleared). // RT
    void Clear();

private:
    void link(SynthNote& note, SynthNote* before);

    SynthNote* head_ = nullptr;
    SynthNote* tail_ = nullptr;
    UInt32 count_ = 0;
};

}
