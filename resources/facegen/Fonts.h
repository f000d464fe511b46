#pragma once

// The face's lettering: Roboto Condensed (Debian's fonts-roboto-unhinted), loaded from
// its files so that the images come out the same whatever fonts the machine prefers.

#include <QFont>
#include <QString>

namespace facegen {

// Registers the font files in `fontDirectory`; false with a message naming the missing
// file when one of them is not there.
bool loadFaceFonts(const QString& fontDirectory);

enum class Weight { regular, medium, bold };

// A face font at a size in pixels (points of the face), with extra letter spacing in
// pixels for the small capitals of labels and headings.
QFont faceFont(double pixelSize, Weight weight, double letterSpacing = 0.0);

} // namespace facegen
