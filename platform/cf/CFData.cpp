/*
 * Holds a run of bytes in a vector, with a flag that says whether it may change. Creating and
 * copying always duplicate the bytes, so no two objects share storage. Reading calls go through
 * asData and changing calls through asMutableData; both answer null for an unsuitable object,
 * which the callers turn into a null, zero or do-nothing result.
 */
#include "platform/cf/CFData.h"

#include "platform/cf/CFObject.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace quorvel::cf {

class Data final : public Object {
public:
    // Null bytes are fine when the length is 0, as the range is then empty; CFDataCreateMutable
    // relies on this.
    Data(const UInt8* bytes, std::size_t length, bool isMutable)
        : Object(kCFTypeIDData, false), bytes_(bytes, bytes + length), mutable_(isMutable)
    {
    }

    std::vector<UInt8>& bytes() { return bytes_; }
    const std::vector<UInt8>& bytes() const { return bytes_; }
    bool isMutable() const { return mutable_; }

    // CFEqual has already matched the type IDs, so the cast holds. Mutability plays no part in
    // equality.
    bool equals(const Object& other) const override { return bytes_ == static_cast<const Data&>(other).bytes_; }
    CFHashCode hash() const override
    {
        // The view lets the standard string hash run over the bytes in place, without copying
        // them.
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char*>(bytes_.data()), bytes_.size()));
    }

private:
    std::vector<UInt8> bytes_;
    bool mutable_;
};

}

using quorvel::cf::Data;

namespace {

const Data* asData(CFDataRef d) { return quorvel::cf::objectAs<Data>(d, kCFTypeIDData); }

Data* asMutableData(CFMutableDataRef d)
{
    const Data* data = asData(d);
    // Returns the parameter, the same object without const.
    return data != nullptr && data->isMutable() ? d : nullptr;
}

}

CFTypeID CFDataGetTypeID() { return kCFTypeIDData; }

CFDataRef CFDataCreate(CFAllocatorRef, const UInt8* bytes, CFIndex length)
{
    if (length < 0 || (bytes == nullptr && length > 0))
        return nullptr;
    return new Data(bytes, std::size_t(length), false);
}

CFDataRef CFDataCreateCopy(CFAllocatorRef, CFDataRef data)
{
    const auto* d = asData(data);
    return d == nullptr ? nullptr : new Data(d->bytes().data(), d->bytes().size(), false);
}

CFMutableDataRef CFDataCreateMutable(CFAllocatorRef, CFIndex capacity)
{
    auto* d = new Data(nullptr, 0, true);
    // Capacity only reserves memory: the length stays 0, and the data may grow beyond it.
    if (capacity > 0)
        d->bytes().reserve(std::size_t(capacity));
    return d;
}

CFMutableDataRef CFDataCreateMutableCopy(CFAllocatorRef, CFIndex, CFDataRef data)
{
    const auto* d = asData(data);
    return d == nullptr ? nullptr : new Data(d->bytes().data(), d->bytes().size(), true);
}

CFIndex CFDataGetLength(CFDataRef data)
{
    const auto* d = asData(data);
    return d == nullptr ? 0 : CFIndex(d->bytes().size());
}

const UInt8* CFDataGetBytePtr(CFDataRef data)
{
    const auto* d = asData(data);
    // Empty data always answers null, so callers must check the length or the pointer before
    // reading.
    return d == nullptr || d->bytes().empty() ? nullptr : d->bytes().data();
}

UInt8* CFDataGetMutableBytePtr(CFMutableDataRef data)
{
    auto* d = asMutableData(data);
    // The pointer lasts only until the data is lengthened, because growing the vector may move its
    // bytes.
    return d == nullptr || d->bytes().empty() ? nullptr : d->bytes().data();
}

void CFDataGetBytes(CFDataRef data, CFRange range, UInt8* buffer)
{
    const auto* d = asData(data);
    if (d == nullptr || buffer == nullptr || range.location < 0 || range.length <= 0)
        return;
    const auto size = CFIndex(d->bytes().size());
    // A range that starts at or past the end leaves the buffer untouched, and the caller is not
    // told.
    if (range.location >= size)
        return;
    const CFIndex end = std::min(size, range.location + range.length);
    std::memcpy(buffer, d->bytes().data() + range.location, std::size_t(end - range.location));
}

void CFDataAppendBytes(CFMutableDataRef data, const UInt8* bytes, CFIndex length)
{
    auto* d = asMutableData(data);
    if (d == nullptr || bytes == nullptr || length <= 0)
        return;
    d->bytes().insert(d->bytes().end(), bytes, bytes + length);
}

void CFDataSetLength(CFMutableDataRef data, CFIndex length)
{
    auto* d = asMutableData(data);
    if (d == nullptr || length < 0)
        return;
    // Growing fills with zeros and shrinking drops the tail: from 4 bytes, length 6 adds two zeros
    // and length 2 keeps the first two.
    d->bytes().resize(std::size_t(length), 0);
}
