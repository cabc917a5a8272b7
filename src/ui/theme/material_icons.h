#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace pewmark {

// Icons from the embedded Material Design icon font, named as the font names them ("person",
// "cloud_off", "sync"). The font and its codepoint map are compiled into the binary.
class MaterialIcons {
public:
    // Registers the embedded font once; safe to call again. False when the font could not be loaded.
    static bool ensureLoaded();

    static QString fontFamily();
    static QFont font(int pixelSize);

    // The glyph for an icon name as a one-character string; empty when the font has no such icon.
    static QString glyph(const QString& name);
    static bool contains(const QString& name) { return !glyph(name).isEmpty(); }

    // An icon that draws the glyph sharply at any size, in `colour` (grey when disabled).
    static QIcon icon(const QString& name, const QColor& colour);
    // A pixmap of the glyph, `size` logical pixels square, for the given device pixel ratio.
    static QPixmap pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio = 1.0);
};

} // namespace pewmark
