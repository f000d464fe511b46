/*
 * Picks the family to draw with by asking Qt's font database on each call.
 */
#include "platform/ui/Font.h"

#include "platform/ui/QtInternal.h"

#include <QFontDatabase>

namespace quorvel::ui {

Font::Font(std::string family, double pointSize, std::string fallbackFamily)
    : family_(std::move(family)), fallbackFamily_(std::move(fallbackFamily)), pointSize_(pointSize)
{
}

bool Font::isFamilyInstalled(const std::string& family)
{
    return !family.empty() && QFontDatabase::hasFamily(toQString(family));
}

std::string Font::resolvedFamily() const
{
    if (isFamilyInstalled(family_))
        return family_;
    // Returned without a check of its own, so it may name a family that is not installed.
    return fallbackFamily_;
}

}
