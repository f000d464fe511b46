/*
 * Implements dictionaries as a vector of retained key and value pairs, searched from the front
 * with CFEqual. The C functions first turn the incoming reference into a Dictionary through
 * asDictionary, or through asMutableDictionary for changes, and a reference that fails this check
 * is treated like null. New entries go in through Dictionary::set, which keeps keys unique and
 * takes the references. Because each insertion scans what is already there, filling a dictionary
 * takes time that grows with the square of its size. Nothing here locks, so callers must serialise
 * changes with other use of the same dictionary.
 */
#include "platform/cf/CFDictionary.h"

#include "platform/cf/CFObject.h"

#include <utility>
#include <vector>

namespace quorvel::cf {

// Keys in entries_ are unique under CFEqual, and each stored key and value accounts for one
// reference. The class does not check for null itself; the C functions below reject null keys and
// values before calling set.
class Dictionary final : public Object {
public:
    using Entry = std::pair<CFTypeRef, CFTypeRef>;

    explicit Dictionary(bool isMutable) : Object(kCFTypeIDDictionary, false), mutable_(isMutable) {}
    ~Dictionary() override { clear(); }

    bool isMutable() const { return mutable_; }
    const std::vector<Entry>& entries() const { return entries_; }

    // The answer points into entries_, so it is valid only until the next set, remove or clear.
    const Entry* find(CFTypeRef key) const
    {
        for (const auto& e : entries_)
            if (CFEqual(e.first, key))
                return &e;
        return nullptr;
    }

    void set(CFTypeRef key, CFTypeRef value)
    {
        for (auto& e : entries_) {
            if (CFEqual(e.first, key)) {
                // The new value is retained before the old one is released, because both may be
                // the same object and this dictionary may hold its last reference. The stored key
                // stays in place, so replacing a value does not change the key order.
                CFTypeRef old = e.second;
                e.second = CFRetain(value);
                CFRelease(old);
                return;
            }
        }
        entries_.emplace_back(CFRetain(key), CFRetain(value));
    }

    void remove(CFTypeRef key)
    {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (CFEqual(it->first, key)) {
                // The pair is copied out and erased before the releases. The caller's key may be
                // the stored key itself, so it must not be compared again once its reference is
                // gone.
                Entry old = *it;
                entries_.erase(it);
                CFRelease(old.first);
                CFRelease(old.second);
                return;
            }
        }
    }

    void clear()
    {
        // Emptying entries_ first means that if a release destroys an object whose cleanup reaches
        // this dictionary, it finds an empty one and not half-released entries.
        std::vector<Entry> old;
        old.swap(entries_);
        for (const auto& e : old) {
            CFRelease(e.first);
            CFRelease(e.second);
        }
    }

    // Order does not matter. Since keys are unique on both sides and the sizes match, finding each
    // of our keys in the other dictionary is enough; no reverse pass is needed.
    bool equals(const Object& other) const override
    {
        const auto& o = static_cast<const Dictionary&>(other);
        if (o.entries_.size() != entries_.size())
            return false;
        for (const auto& e : entries_) {
            const Entry* match = o.find(e.first);
            if (match == nullptr || !CFEqual(e.second, match->second))
                return false;
        }
        return true;
    }
    // Equal dictionaries have equal sizes, so this agrees with equals even when the insertion
    // orders differ. Dictionaries of the same size all collide.
    CFHashCode hash() const override { return entries_.size(); }

private:
    std::vector<Entry> entries_;
    bool mutable_;
};

}

using quorvel::cf::Dictionary;

const CFDictionaryKeyCallBacks kCFTypeDictionaryKeyCallBacks{0};
const CFDictionaryKeyCallBacks kCFCopyStringDictionaryKeyCallBacks{0};
const CFDictionaryValueCallBacks kCFTypeDictionaryValueCallBacks{0};

namespace {

// The reference passes through an untyped pointer to Object on the way, which relies on Object
// being the sole base of Dictionary.
const Dictionary* asDictionary(CFDictionaryRef d) { return quorvel::cf::objectAs<Dictionary>(d, kCFTypeIDDictionary); }

Dictionary* asMutableDictionary(CFMutableDictionaryRef d)
{
    const Dictionary* dictionary = asDictionary(d);
    // Hands back the caller's own non-const pointer, so no const has to be cast away.
    return dictionary != nullptr && dictionary->isMutable() ? d : nullptr;
}

// A shallow copy: keys and values are shared and gain one reference each, and the source order is
// kept. The caller owns the result.
Dictionary* copyOf(CFDictionaryRef dictionary, bool isMutable)
{
    const auto* d = asDictionary(dictionary);
    if (d == nullptr)
        return nullptr;
    auto* copy = new Dictionary(isMutable);
    for (const auto& e : d->entries())
        copy->set(e.first, e.second);
    return copy;
}

}

CFTypeID CFDictionaryGetTypeID() { return kCFTypeIDDictionary; }

CFDictionaryRef CFDictionaryCreate(CFAllocatorRef, const void** keys, const void** values, CFIndex count,
                                   const CFDictionaryKeyCallBacks*, const CFDictionaryValueCallBacks*)
{
    if (count < 0 || (count > 0 && (keys == nullptr || values == nullptr)))
        return nullptr;
    // All pairs are checked before anything is allocated, so a rejected request leaves no object
    // or reference behind.
    for (CFIndex i = 0; i < count; ++i)
        if (keys[i] == nullptr || values[i] == nullptr)
            return nullptr;
    auto* d = new Dictionary(false);
    // With keys A, B, A and values 1, 2, 3, the third call finds A and replaces its value, giving
    // A=3, B=2 in that order.
    for (CFIndex i = 0; i < count; ++i)
        d->set(keys[i], values[i]);
    return d;
}

CFDictionaryRef CFDictionaryCreateCopy(CFAllocatorRef, CFDictionaryRef dictionary)
{
    return copyOf(dictionary, false);
}

CFMutableDictionaryRef CFDictionaryCreateMutable(CFAllocatorRef, CFIndex, const CFDictionaryKeyCallBacks*,
                                                 const CFDictionaryValueCallBacks*)
{
    return new Dictionary(true);
}

CFMutableDictionaryRef CFDictionaryCreateMutableCopy(CFAllocatorRef, CFIndex, CFDictionaryRef dictionary)
{
    return copyOf(dictionary, true);
}

CFIndex CFDictionaryGetCount(CFDictionaryRef dictionary)
{
    const auto* d = asDictionary(dictionary);
    return d == nullptr ? 0 : CFIndex(d->entries().size());
}

const void* CFDictionaryGetValue(CFDictionaryRef dictionary, const void* key)
{
    const auto* d = asDictionary(dictionary);
    if (d == nullptr || key == nullptr)
        return nullptr;
    const auto* e = d->find(key);
    return e == nullptr ? nullptr : e->second;
}

Boolean CFDictionaryGetValueIfPresent(CFDictionaryRef dictionary, const void* key, const void** value)
{
    // Null values are never stored, so a null answer can only mean that there is no value to give.
    // In that case *value is left as the caller had it.
    const void* found = CFDictionaryGetValue(dictionary, key);
    if (found != nullptr && value != nullptr)
        *value = found;
    return found != nullptr;
}

Boolean CFDictionaryContainsKey(CFDictionaryRef dictionary, const void* key)
{
    return CFDictionaryGetValue(dictionary, key) != nullptr;
}

void CFDictionaryGetKeysAndValues(CFDictionaryRef dictionary, const void** keys, const void** values)
{
    const auto* d = asDictionary(dictionary);
    if (d == nullptr)
        return;
    std::size_t i = 0;
    // The pointers handed out are not retained; they last only as long as the dictionary or
    // another owner holds the objects.
    for (const auto& e : d->entries()) {
        if (keys != nullptr)
            keys[i] = e.first;
        if (values != nullptr)
            values[i] = e.second;
        ++i;
    }
}

void CFDictionarySetValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* d = asMutableDictionary(dictionary);
    if (d != nullptr && key != nullptr && value != nullptr)
        d->set(key, value);
}

void CFDictionaryAddValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* d = asMutableDictionary(dictionary);
    // The extra find is what keeps an existing value, since set alone would replace it.
    if (d != nullptr && key != nullptr && value != nullptr && d->find(key) == nullptr)
        d->set(key, value);
}

void CFDictionaryReplaceValue(CFMutableDictionaryRef dictionary, const void* key, const void* value)
{
    auto* d = asMutableDictionary(dictionary);
    if (d != nullptr && key != nullptr && value != nullptr && d->find(key) != nullptr)
        d->set(key, value);
}

void CFDictionaryRemoveValue(CFMutableDictionaryRef dictionary, const void* key)
{
    auto* d = asMutableDictionary(dictionary);
    if (d != nullptr && key != nullptr)
        d->remove(key);
}

void CFDictionaryRemoveAllValues(CFMutableDictionaryRef dictionary)
{
    auto* d = asMutableDictionary(dictionary);
    if (d != nullptr)
        d->clear();
}
