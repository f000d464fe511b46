/*
 * Stores numbers as either a 64-bit integer or a double, and defines the two shared boolean
 * objects. CFNumberCreate widens the caller's value into one of those two forms, and
 * CFNumberGetValue narrows it back, with writeInteger doing the range and fraction checks for
 * integer targets. The isFloat_ flag decides which field counts, and the other is just zero.
 * Objects do not change after construction.
 */
#include "platform/cf/CFNumber.h"

#include "platform/cf/CFBoolean.h"
#include "platform/cf/CFObject.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

namespace quorvel::cf {

class Number final : public Object {
public:
    explicit Number(SInt64 value) : Object(kCFTypeIDNumber, false), isFloat_(false), integer_(value), real_(0) {}
    explicit Number(Float64 value) : Object(kCFTypeIDNumber, false), isFloat_(true), integer_(0), real_(value) {}

    bool isFloat() const { return isFloat_; }
    SInt64 integer() const { return integer_; }
    // Integers are converted on request, so callers that want a double need not check isFloat
    // first.
    Float64 real() const { return isFloat_ ? real_ : Float64(integer_); }

    bool equals(const Object& other) const override
    {
        const auto& o = static_cast<const Number&>(other);
        // Two integers are compared as integers because doubles would merge large neighbours:
        // 9007199254740992 and 9007199254740993 become the same double. A mixed pair is compared
        // as doubles, so integer 2 equals real 2.0.
        if (!isFloat_ && !o.isFloat_)
            return integer_ == o.integer_;
        return real() == o.real();
    }
    CFHashCode hash() const override
    {
        // Integral reals hash like the integer they equal.
        const Float64 r = real();
        // The bound keeps the cast inside the SInt64 range, which ends near 9.22e18, and also
        // turns away infinity, which equals its own truncation. NaN fails the first comparison.
        if (!isFloat_ || (std::trunc(r) == r && std::fabs(r) < 9.0e18))
            return std::hash<SInt64>{}(isFloat_ ? SInt64(r) : integer_);
        return std::hash<Float64>{}(r);
    }

private:
    bool isFloat_;
    SInt64 integer_;
    Float64 real_;
};

class BooleanValue final : public Object {
public:
    // Marked immortal because the two instances below are static objects, which must never be
    // deleted.
    explicit BooleanValue(bool value) : Object(kCFTypeIDBoolean, true), value_(value) {}
    bool value() const { return value_; }
    bool equals(const Object& other) const override { return value_ == static_cast<const BooleanValue&>(other).value_; }
    CFHashCode hash() const override { return value_ ? 1 : 0; }

private:
    bool value_;
};

}

using quorvel::cf::BooleanValue;
using quorvel::cf::Number;

namespace {

const Number* asNumber(CFNumberRef n) { return quorvel::cf::objectAs<Number>(n, kCFTypeIDNumber); }

// Copying the bytes lets the caller's pointer have any alignment. It must address at least
// sizeof(T) readable bytes.
template <class T>
T readAs(const void* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Writes a value on every path, saturated or truncated if need be, and reports through the result
// whether it was exact. For SInt8, 3.7 writes 3 and -200.0 writes -128, both answering false.
template <class T>
bool writeInteger(const Number& n, void* out)
{
    using Limits = std::numeric_limits<T>;
    bool exact = true;
    T value;
    if (n.isFloat()) {
        const Float64 r = n.real();
        // NaN fails both range comparisons below, so without this test it would reach the cast,
        // which is undefined for it.
        if (std::isnan(r)) {
            value = 0;
            exact = false;
        } else if (r <= Float64(Limits::min())) {
            value = Limits::min();
            // The minimum is a negative power of two and so is exact as a double; a value equal to
            // it loses nothing.
            exact = r == Float64(Limits::min());
        } else if (r >= Float64(Limits::max())) {
            // The largest SInt64, 2^63 - 1, rounds up to 2^63 as a double. Comparing with >= keeps
            // 2^63 itself, which does not fit, away from the cast.
            value = Limits::max();
            exact = false;
        } else {
            value = T(r);
            exact = Float64(value) == r;
        }
    } else {
        const SInt64 i = n.integer();
        // The limits are widened to SInt64 so that the stored value is compared before it is
        // narrowed: 300 read as SInt8 gives 127 and false. For SInt64 neither limit can be passed.
        if (i < SInt64(Limits::min())) {
            value = Limits::min();
            exact = false;
        } else if (i > SInt64(Limits::max())) {
            value = Limits::max();
            exact = false;
        } else {
            value = T(i);
        }
    }
    std::memcpy(out, &value, sizeof value);
    return exact;
}

}

CFTypeID CFNumberGetTypeID() { return kCFTypeIDNumber; }

CFNumberRef CFNumberCreate(CFAllocatorRef, CFNumberType type, const void* valuePtr)
{
    if (valuePtr == nullptr)
        return nullptr;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        // The cast to SInt64 is needed to choose a constructor; a bare SInt8 would convert equally
        // well to SInt64 or Float64 and be ambiguous.
        return new Number(SInt64(readAs<SInt8>(valuePtr)));
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return new Number(SInt64(readAs<SInt16>(valuePtr)));
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return new Number(SInt64(readAs<SInt32>(valuePtr)));
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        // All four types read eight bytes, so the caller's variable must be that wide.
        return new Number(readAs<SInt64>(valuePtr));
    case kCFNumberFloat32Type:
    case kCFNumberFloatType:
        return new Number(Float64(readAs<Float32>(valuePtr)));
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType:
        return new Number(readAs<Float64>(valuePtr));
    default:
        return nullptr;
    }
}

Boolean CFNumberGetValue(CFNumberRef number, CFNumberType type, void* valuePtr)
{
    const auto* n = asNumber(number);
    if (n == nullptr || valuePtr == nullptr)
        return false;
    switch (type) {
    case kCFNumberSInt8Type:
    case kCFNumberCharType:
        return writeInteger<SInt8>(*n, valuePtr);
    case kCFNumberSInt16Type:
    case kCFNumberShortType:
        return writeInteger<SInt16>(*n, valuePtr);
    case kCFNumberSInt32Type:
    case kCFNumberIntType:
        return writeInteger<SInt32>(*n, valuePtr);
    case kCFNumberSInt64Type:
    case kCFNumberLongType:
    case kCFNumberLongLongType:
    case kCFNumberCFIndexType:
        return writeInteger<SInt64>(*n, valuePtr);
    case kCFNumberFloat32Type:
    case kCFNumberFloatType: {
        const auto v = Float32(n->real());
        std::memcpy(valuePtr, &v, sizeof v);
        // Widening back shows whether rounding took place: 0.5 survives, 0.1 does not. NaN never
        // equals itself, so it needs its own test to count as exact.
        return std::isnan(v) || Float64(v) == n->real();
    }
    case kCFNumberFloat64Type:
    case kCFNumberDoubleType: {
        const Float64 v = n->real();
        std::memcpy(valuePtr, &v, sizeof v);
        // A stored real is already a double and loses nothing. An integer is converted back to see
        // whether it survived: 9007199254740993 becomes 9007199254740992, so the answer is false.
        return n->isFloat() || SInt64(v) == n->integer();
    }
    default:
        return false;
    }
}

Boolean CFNumberIsFloatType(CFNumberRef number)
{
    const auto* n = asNumber(number);
    return n != nullptr && n->isFloat();
}

namespace {
const BooleanValue trueValue{true};
const BooleanValue falseValue{false};
}

const CFBooleanRef kCFBooleanTrue = &trueValue;
const CFBooleanRef kCFBooleanFalse = &falseValue;

CFTypeID CFBooleanGetTypeID() { return kCFTypeIDBoolean; }

Boolean CFBooleanGetValue(CFBooleanRef b)
{
    const auto* v = quorvel::cf::objectAs<BooleanValue>(b, kCFTypeIDBoolean);
    // Null and objects of another kind read as false, so the result alone cannot tell them from a
    // real false.
    return v != nullptr && v->value();
}
