#pragma once

// Pictures, recorders and the scratch folder shared by the controls' tests: film strips and button images
// drawn here (frame k of a strip carries k in its top-left pixel, so a rendered knob
// says which frame it shows), and a log of the notifications a control posts.

#include "editor/EditorNotifications.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/Font.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/NotificationCenter.h"

#include "ScratchFolder.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quorvel::editor::test {

using namespace quorvel::ui;

inline Rgba frameMarker(int k) { return Rgba{static_cast<std::uint8_t>(k & 0xff), static_cast<std::uint8_t>(50 + 100 * (k >> 8)), 200, 255}; }

// The frame index a rendered knob shows, read from its top-left pixel; -1 when that
// pixel carries no marker (nothing drawn).
inline int frameShown(const Bitmap& knob)
{
    const Rgba p = knob.pixel(0, 0);
    if (p.a != 255 || p.b != 200)
        return -1;
    return p.r + 256 * ((p.g - 50) / 100);
}

// A strip of `frames` square frames of `side` pixels: a dark knob body with a light
// pointer turning from −135° (frame 0) to +135° (last frame), transparent corners,
// and the frame's marker pixel.
inline Bitmap knobStrip(int frames, int side)
{
    const double s = side;
    Bitmap strip = Bitmap::draw(Size{s, s * frames}, 1.0, [&](GraphicsContext& c) {
        for (int k = 0; k < frames; ++k) {
            // Frame 0 at the top: its bottom edge is the strip's height minus one side.
            const double bottom = s * (frames - 1 - k);
            const Rect body{s * 0.1, bottom + s * 0.1, s * 0.8, s * 0.8};
            c.fill(BezierPath::oval(body), Color::deviceRGB(0.16, 0.17, 0.20, 1.0));
            BezierPath rim = BezierPath::oval(body);
            rim.setLineWidth(2.0);
            c.stroke(rim, Color::deviceRGB(0.45, 0.47, 0.52, 1.0));
            const double turn = frames > 1 ? static_cast<double>(k) / (frames - 1) : 0.0;
            const double angle = (225.0 - 270.0 * turn) * M_PI / 180.0;
            BezierPath pointer;
            pointer.moveTo({body.midX() + std::cos(angle) * s * 0.12, body.midY() + std::sin(angle) * s * 0.12});
            pointer.lineTo({body.midX() + std::cos(angle) * s * 0.36, body.midY() + std::sin(angle) * s * 0.36});
            pointer.setLineWidth(s * 0.06);
            c.stroke(pointer, Color::deviceRGB(0.95, 0.62, 0.20, 1.0));
        }
    });
    for (int k = 0; k < frames; ++k)
        strip.setPixel(0, k * side, frameMarker(k));
    return strip;
}

// A switch plate: a rounded face of one colour with a lighter rim and a label, on a
// transparent ground; the left 12 points carry the plain face colour.
inline Bitmap plate(int width, int height, Rgba fill, const std::string& label = "LOOP")
{
    const auto channel = [](std::uint8_t c) { return c / 255.0; };
    return Bitmap::draw(Size{static_cast<double>(width), static_cast<double>(height)}, 1.0, [&](GraphicsContext& c) {
        const Rect face{1, 1, width - 2.0, height - 2.0};
        c.fill(BezierPath::roundedRect(face, 6, 6), Color::deviceRGB(channel(fill.r), channel(fill.g), channel(fill.b), 1));
        BezierPath rim = BezierPath::roundedRect(Rect{1.5, 1.5, width - 3.0, height - 3.0}, 5.5, 5.5);
        c.stroke(rim, Color::deviceRGB(std::min(1.0, channel(fill.r) + 0.25), std::min(1.0, channel(fill.g) + 0.25),
                                       std::min(1.0, channel(fill.b) + 0.25), 1));
        c.drawText(label, Rect{12, height * 0.5 - 9, width - 24.0, 18}, Font("DejaVu Sans", 11),
                   Color::deviceRGB(0.95, 0.95, 0.95, 1), TextAlignment::Center);
    });
}

using ::quorvel::test::ScratchFolder;

// Where pictures for people to look at go.
inline std::string picturePath(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(QUORVEL_BINARY_DIR) / "pictures" / "editor";
    std::filesystem::create_directories(folder);
    return (folder / name).string();
}

// Every notification posted with one object, in order, with an optional reading taken
// inside the post (observers run before the post returns).
class NotificationLog {
public:
    explicit NotificationLog(const void* object, std::function<double()> reading = {}) : reading_(std::move(reading))
    {
        NotificationCenter::defaultCenter().addObserver(this, "", object, [this](const Notification& n) {
            names.push_back(n.name);
            if (reading_)
                readings.push_back(reading_());
        });
    }
    ~NotificationLog() { NotificationCenter::defaultCenter().removeObserver(this); }
    NotificationLog(const NotificationLog&) = delete;
    NotificationLog& operator=(const NotificationLog&) = delete;

    std::vector<std::string> names;
    std::vector<double> readings;

private:
    std::function<double()> reading_;
};

}
