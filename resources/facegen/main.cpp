// quorvel-facegen: draws every image of the editor face at build time.
//
//   quorvel-facegen --out DIR --fonts FONT_DIR --view QuorvelCocoaView.view
//                   [--icon DIR] [--preview DIR]
//
// DIR receives the TIFFs the editor bundle carries (each with a 1x and a 2x page).
// --icon writes the standalone host's icon (quorvel.png, 256 px, and quorvel.svg).
// --preview writes face-preview.png and face-preview@2x.png: the background with every
// knob and switch composited in place, for looking at the face without a host.

#include "BackgroundArt.h"
#include "AppIcon.h"
#include "ButtonArt.h"
#include "Fonts.h"
#include "KnobArt.h"
#include "TiffPages.h"
#include "editor/FaceLayout.h"
#include "platform/ui/description/ViewDescription.h"

#include <QDir>
#include <QGuiApplication>
#include <QPainter>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace face = quorvel::face;
using namespace facegen;

namespace {

// Exit status 2 stands for a wrong command line; failures during the work itself give 1.
int usage()
{
    std::fprintf(stderr, "usage: quorvel-facegen --out DIR --fonts FONT_DIR --view FILE [--icon DIR] [--preview DIR]\n");
    return 2;
}

// The read-out's and the Load button's frames, which the background leaves room for.
bool describedFrames(const std::string& path, DescribedFrames& frames)
{
    // `frames` is filled only when the file was read and both frames were found; each failure
    // prints its reason and leaves `frames` as it was.
    const auto parsed = quorvel::ui::readViewDescription(path);
    if (!parsed.ok()) {
        std::fprintf(stderr, "quorvel-facegen: %s\n", parsed.error.c_str());
        return false;
    }
    // If several roots have the kind "view", the last one is used, since the loop does not stop at
    // the first.
    const quorvel::ui::DescriptionNode* main = nullptr;
    for (const auto& root : parsed.roots)
        if (root.kind == "view")
            main = &root;
    // Without such a root both lookups stay null, so the one message below covers a missing view
    // as well as a missing child.
    const auto* readout = main ? main->child("textfield", "VLDisplay") : nullptr;
    const auto* load = main ? main->child("button", "loadButton") : nullptr;
    if (readout == nullptr || load == nullptr) {
        std::fprintf(stderr, "quorvel-facegen: %s: needs a view with 'textfield VLDisplay' and 'button loadButton'\n",
                     path.c_str());
        return false;
    }
    std::string error;
    const auto r = quorvel::ui::frameOf(*readout, error);
    // The second frame is read only when the first succeeded, so `error` still holds the text of
    // the failure that came first.
    const auto l = r ? quorvel::ui::frameOf(*load, error) : std::nullopt;
    if (!r || !l) {
        std::fprintf(stderr, "quorvel-facegen: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // Copied unchanged, with y counted from the bottom; the drawing code turns them over where it
    // uses them.
    frames.readout = QRectF(r->x, r->y, r->width, r->height);
    frames.loadButton = QRectF(l->x, l->y, l->width, l->height);
    return true;
}

bool writeStrip(const QDir& out, const char* name, int frames, KnobKind kind)
{
    // The canvas is sized by face::kKnobSide, while drawKnobStrip steps down by its own square of
    // 90, so the two have to agree. Capturing by reference works because the callback has run by
    // the time writeArtwork returns.
    return writeArtwork(out.filePath(name), int(face::kKnobSide), int(face::kKnobSide) * frames,
                        [&](QPainter& p) { drawKnobStrip(p, frames, kind); });
}

bool writeButtons(const QDir& out, const DescribedFrames& frames)
{
    // Once an image fails, `ok` stays false and the short circuit skips the ones after it.
    bool ok = true;
    for (const auto& b : face::kButtons) {
        const QString label = QString::fromUtf8(b.label);
        // A toggle has no off image and is passed over here; its lit image is written once, at the
        // end.
        if (b.offImage[0] != '\0') {
            ok = ok && writeArtwork(out.filePath(b.offImage), int(b.width), int(b.height),
                                    [&](QPainter& p) { drawButton(p, b.width, b.height, label, false); });
            ok = ok && writeArtwork(out.filePath(b.onImage), int(b.width), int(b.height),
                                    [&](QPainter& p) { drawButton(p, b.width, b.height, label, true); });
        }
    }
    // The Load button of the view description: its name and no lamp, lit while held.
    const int loadWidth = int(frames.loadButton.width()), loadHeight = int(frames.loadButton.height());
    // First the resting image, then the pressed one.
    for (bool held : {false, true})
        ok = ok && writeArtwork(out.filePath(held ? face::kLoadButtonPressedImage : face::kLoadButtonImage), loadWidth,
                                loadHeight, [&](QPainter& p) {
                                    drawButton(p, loadWidth, loadHeight, "LOAD", held, ButtonLamp::none);
                                });
    // One image serves both toggles.
    ok = ok && writeArtwork(out.filePath(face::kToggleOnImage), 26, 26, [](QPainter& p) { drawToggleOn(p, 26); });
    return ok;
}

// The whole face as the editor shows it: knobs at mixed values, some switches on.
void drawPreview(QPainter& p, const DescribedFrames& frames)
{
    // The background already shows the labels and the unlit toggle sockets, so only the knobs, the
    // buttons and the lit toggles are laid over it.
    drawBackground(p, frames);
    const double h = face::kFaceHeight;
    int i = 0;
    for (const auto& k : face::kKnobs) {
        p.save();
        // The layout gives a knob's lower edge from the bottom; the painter needs its upper edge
        // from the top, hence the knob's side is subtracted too.
        p.translate(k.x, h - k.y - face::kKnobSide);
        // Bidirectional knobs take 0.32, 0.5 or 0.68 by i % 3, and standard ones rise by 0.07 with
        // each position. drawKnobFrame expects a value from 0 to 1, which the rising series keeps
        // up to i = 12 (0.94).
        const double value = k.strip == face::KnobStrip::bidirectional ? 0.5 + 0.18 * ((i % 3) - 1) : 0.1 + 0.07 * i;
        drawKnobFrame(p, value, k.strip == face::KnobStrip::bidirectional ? KnobKind::bidirectional
                                                                            : KnobKind::standard);
        p.restore();
        // Counts knobs of both kinds, so the values also depend on the order of the table.
        ++i;
    }
    p.save();
    p.translate(frames.loadButton.x(), h - frames.loadButton.y() - frames.loadButton.height());
    drawButton(p, frames.loadButton.width(), frames.loadButton.height(), "LOAD", false, ButtonLamp::none);
    p.restore();
    // Flips after every button, toggles included, so the first is off, the second on, and so
    // forth.
    bool on = false;
    for (const auto& b : face::kButtons) {
        p.save();
        p.translate(b.x, h - b.y - b.height);
        // A toggle that is off gets nothing drawn, because its socket is part of the background.
        if (b.offImage[0] != '\0')
            drawButton(p, b.width, b.height, QString::fromUtf8(b.label), on);
        else if (on)
            drawToggleOn(p, b.width);
        p.restore();
        on = !on;
    }
}

} // namespace

// Checks the command line, loads the fonts and the described frames, then writes the images, then
// the icon and the preview if asked for. The order matters: text cannot be drawn before the fonts
// are loaded, nor the background without the read-out's frame.
int main(int argc, char** argv)
{
    // Drawing needs no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Options and values are taken in pairs. A repeated option keeps its last value, and an
    // unknown one is stored but not looked at.
    std::map<std::string, std::string> args;
    for (int i = 1; i + 1 < argc; i += 2)
        args[argv[i]] = argv[i + 1];
    // argc counts the program name too, so complete pairs make it odd: the three required options
    // give 7. An even count means an option without its value.
    if (argc % 2 == 0 || !args.count("--out") || !args.count("--fonts") || !args.count("--view"))
        return usage();

    // Qt is shown only the program name, so it does not try to read this tool's options.
    // QGuiApplication keeps a reference to the count, which therefore has to live as long as
    // `app`.
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);
    if (!loadFaceFonts(QString::fromStdString(args["--fonts"])))
        return 1;
    DescribedFrames frames;
    if (!describedFrames(args["--view"], frames))
        return 1;

    QDir out(QString::fromStdString(args["--out"]));
    // mkpath makes missing parent directories as well, and succeeds if the directory is already
    // there.
    if (!out.mkpath(".")) {
        std::fprintf(stderr, "quorvel-facegen: cannot create '%s'\n", args["--out"].c_str());
        return 1;
    }
    const int w = int(face::kFaceWidth), h = int(face::kFaceHeight);
    bool ok = writeArtwork(out.filePath(face::kBackgroundImage), w, h,
                           [&](QPainter& p) { drawBackground(p, frames); });
    // Each step runs only if the ones before it succeeded, so the first failure ends the writing
    // and leads to exit status 1.
    ok = ok && writeStrip(out, face::kStandardKnobStrip, face::kStandardKnobFrames, KnobKind::standard);
    ok = ok && writeStrip(out, face::kBidirectionalKnobStrip, face::kBidirectionalKnobFrames, KnobKind::bidirectional);
    ok = ok && writeStrip(out, face::kDefaultKnobStrip, face::kDefaultKnobFrames, KnobKind::standard);
    ok = ok && writeButtons(out, frames);

    // Icon and preview come last and are skipped when an image of the face could not be written.
    if (ok && args.count("--icon")) {
        QDir icon(QString::fromStdString(args["--icon"]));
        ok = icon.mkpath(".") && writeAppIcon(icon.filePath("quorvel.png"), 256, icon.filePath("quorvel.svg"));
    }
    if (ok && args.count("--preview")) {
        QDir preview(QString::fromStdString(args["--preview"]));
        ok = preview.mkpath(".");
        for (int scale : {1, 2}) {
            // The same drawing at 1x and 2x, as for the TIFF pages, but saved as two separate PNG
            // files.
            const QImage image = renderPage(w, h, scale, [&](QPainter& p) { drawPreview(p, frames); });
            const QString name = scale == 1 ? "face-preview.png" : "face-preview@2x.png";
            ok = ok && image.save(preview.filePath(name), "PNG");
        }
    }
    return ok ? 0 : 1;
}
