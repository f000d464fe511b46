/*
 * Loads three font files and then hands out fonts made from them. loadFaceFonts has to succeed
 * before faceFont is used, because it fills the family names that faceFont reads, and it needs a
 * QGuiApplication to exist.
 */
#include "Fonts.h"

#include <QFontDatabase>
#include <QStringList>

#include <cstdio>

namespace facegen {

namespace {
QString gRegular, gMedium, gBold;

QString addFont(const QString& directory, const char* file)
{
    const QString path = directory + "/" + file;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        std::fprintf(stderr, "quorvel-facegen: cannot load the font '%s' (install fonts-roboto-unhinted)\n",
                     qPrintable(path));
        return {};
    }
    // value(0) gives an empty string when the file yields no family, which loadFaceFonts counts as
    // a failure.
    return QFontDatabase::applicationFontFamilies(id).value(0);
}
} // namespace

bool loadFaceFonts(const QString& fontDirectory)
{
    gRegular = addFont(fontDirectory, "RobotoCondensed-Regular.ttf");
    gMedium = addFont(fontDirectory, "RobotoCondensed-Medium.ttf");
    gBold = addFont(fontDirectory, "RobotoCondensed-Bold.ttf");
    // Tested only after all three loads, so that each file that fails is reported in the same run.
    return !gRegular.isEmpty() && !gMedium.isEmpty() && !gBold.isEmpty();
}

// Sizes are rounded to whole pixels: 11.5 becomes 12.
QFont faceFont(double pixelSize, Weight weight, double letterSpacing)
{
    QFont font;
    switch (weight) {
    case Weight::regular:
        font = QFont(gRegular);
        font.setWeight(QFont::Normal);
        break;
    case Weight::medium:
        font = QFont(gMedium);
        font.setWeight(QFont::Medium);
        break;
    case Weight::bold:
        font = QFont(gBold);
        font.setWeight(QFont::Bold);
        break;
    }
    // Pixel sizes keep the art independent of the machine's DPI; the 2x page scales them.
    font.setPixelSize(qRound(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

} // namespace facegen
