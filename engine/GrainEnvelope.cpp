#include "GrainEnvelope.h"

#include "dsp/Hann.h"
#include "dsp/VectorOps.h"

#include <cmath>
#include <limits>

namespace quorvel {
namespace {

float envelopeType(float type)
{
    if (std::isnan(type))
        return 0.5f;
    return type < 0.0f ? 0.0f : (type > 1.0f ? 1.0f : type);
}

// The curve in double from its closed form, for bases whose power e^(length − 1)
// leaves the single-precision range. Written as e^(k − m) · (1 − e^−k) / (1 − e^−m),
// which cannot overflow for e > 1.
void doubleCurve(float* curve, std::uint32_t length, double e)
{
    const double logE = std::log(e);
    const double m = static_cast<double>(length - 1);
    const double denominator = -std::expm1(-m * logE);
    for (std::uint32_t k = 0; k < length; ++k) {
        const double kd = static_cast<double>(k);
        curve[k] = static_cast<float>(std::exp((kd - m) * logE) * -std::expm1(-kd * logE) / denominator);
    }
}

// The curve in single precision, step by step. Returns false, writing nothing, when
// the scale (1 − e) / (1 − P) falls below the normal single range: its few remaining
// bits would carry the curve past 1.
bool singleCurve(float* curve, std::uint32_t length, float e, float power)
{
    const float scale = static_cast<float>((1.0 - static_cast<double>(e)) / (1.0 - static_cast<double>(power)));
    if (!(std::fabs(scale) >= std::numeric_limits<float>::min()))
        return false;
    const double a = scale;
    const double b = -a / (1.0 - static_cast<double>(e));
    const double c = a / (1.0 - static_cast<double>(e));
    for (std::uint32_t k = 0; k < length; ++k)
        curve[k] = static_cast<float>(static_cast<double>(std::pow(e, static_cast<float>(k))) * b + c);
    return true;
}

} // namespace

void buildGrainEnvelope(float* envelope, float* shapeCurve, std::uint32_t length, float type)
{
    hannWindow(envelope, length, HannExtent::Full);
    absoluteValues(envelope, envelope, length);

    const float e = 1.002f - 0.0039999485f * envelopeType(type);
    if (e == 1.0f || length < 2)
        return;

    const float power = std::pow(e, static_cast<float>(length - 1));
    if (!std::isfinite(power) || !singleCurve(shapeCurve, length, e, power))
        doubleCurve(shapeCurve, length, static_cast<double>(e));

    const float top = static_cast<float>(length - 1);
    for (std::uint32_t n = 0; n < length; ++n) {
        std::uint32_t index = static_cast<std::uint32_t>(envelope[n] * top);
        if (index > length - 1)
            index = length - 1;
        envelope[n] = shapeCurve[index];
    }
}

} // namespace quorvel
