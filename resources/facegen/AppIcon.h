#pragma once

// The application icon of the standalone host, in the face's palette: a knob with its
// amber arc over a blue grain cloud on a graphite tile. Written as a PNG and as an SVG
// drawn from the same shapes.

#include <QString>

namespace facegen {

bool writeAppIcon(const QString& pngPath, int pixels, const QString& svgPath);

} // namespace facegen
