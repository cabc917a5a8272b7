/*
 * Turns icon names into glyph characters and draws them as icons or pixmaps. The font family and
 * the name lookup come from one IconFont, loaded from the compiled-in resources on first use and
 * then kept unchanged. icon() hands the glyph to an engine that draws on request, while pixmap()
 * draws into an image kept in the pixmap cache; both end in paintGlyph, which draws nothing for an
 * empty glyph.
 */
#include "theme/material_icons.h"

#include "theme/app_theme.h"

#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>

// Resources of a static library must be registered by hand; outside any namespace, as Qt requires.
static void initIconResources() {
    Q_INIT_RESOURCE(material_icons);
    Q_INIT_RESOURCE(ui_resources);
}

namespace pewmark {

namespace {

struct IconFont {
    QString family;
    QHash<QString, char32_t> codepoints;
};

IconFont loadIconFont() {
    initIconResources();
    IconFont font;
    // A negative id means the font could not be registered; the family then stays empty and
    // ensureLoaded reports false.
    const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/material_icons/MaterialIcons-Regular.ttf"));
    if (id >= 0) {
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (!families.isEmpty()) {
            font.family = families.first();
        }
    }
    QFile map(QStringLiteral(":/material_icons/codepoints"));
    if (map.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> lines = map.readAll().split('\n');
        font.codepoints.reserve(lines.size());
        for (const QByteArray& line : lines) {
            const int space = line.indexOf(' ');
            // A line holds a name, a space and a hexadecimal number: "abc e000" maps "abc" to
            // 0xE000. Blank lines, such as the one after a final newline, and lines without a name
            // are skipped.
            if (space <= 0) {
                continue;
            }
            bool ok = false;
            const uint code = line.mid(space + 1).trimmed().toUInt(&ok, 16);
            if (ok) {
                font.codepoints.insert(QString::fromLatin1(line.left(space)), static_cast<char32_t>(code));
            }
        }
    }
    return font;
}

const IconFont& iconFont() {
    // Loaded once, by whichever call comes first; that call needs the application object to exist,
    // because the font database depends on it.
    static const IconFont font = loadIconFont();
    return font;
}

void paintGlyph(QPainter& painter, const QRect& rect, const QString& glyph, const QColor& colour) {
    if (glyph.isEmpty()) {
        return;
    }
    // The painter may belong to the caller, so its pen, font and hints are put back afterwards.
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(colour);
    // The shorter side sets the size, so a 24 by 16 rectangle gets a 16-pixel glyph in its centre.
    const int side = qMin(rect.width(), rect.height());
    QFont font = MaterialIcons::font(side);
    painter.setFont(font);
    painter.drawText(rect, Qt::AlignCenter, glyph);
    painter.restore();
}

// Draws the glyph at whatever size the icon is asked for, so icons stay crisp on high-DPI screens.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(QString glyph, QColor colour)
        : m_glyph(std::move(glyph))
        , m_colour(std::move(colour)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor colour = m_colour;
        if (mode == QIcon::Disabled) {
            colour = QColor(AppTheme::kHintGrey);
        }
        paintGlyph(*painter, rect, m_glyph, colour);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        QPixmap pm(size * scale);
        pm.setDevicePixelRatio(scale);
        pm.fill(Qt::transparent);
        QPainter painter(&pm);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }

    QIconEngine* clone() const override { return new GlyphIconEngine(m_glyph, m_colour); }
    QString key() const override { return QStringLiteral("pewmark-glyph"); }
    bool isNull() override { return m_glyph.isEmpty(); }

private:
    QString m_glyph;
    QColor m_colour;
};

} // namespace

bool MaterialIcons::ensureLoaded() {
    // The name map is required too, since without it no icon name yields a glyph.
    return !iconFont().family.isEmpty() && !iconFont().codepoints.isEmpty();
}

QString MaterialIcons::fontFamily() {
    return iconFont().family;
}

QFont MaterialIcons::font(int pixelSize) {
    QFont f(fontFamily());
    // Qt needs a pixel size above zero, so an empty rectangle still gives a valid font.
    f.setPixelSize(qMax(1, pixelSize));
    // Stops Qt from borrowing a glyph from another font.
    f.setStyleStrategy(QFont::NoFontMerging);
    return f;
}

QString MaterialIcons::glyph(const QString& name) {
    const auto it = iconFont().codepoints.constFind(name);
    if (it == iconFont().codepoints.constEnd()) {
        return {};
    }
    const char32_t code = it.value();
    return QString::fromUcs4(&code, 1);
}

QIcon MaterialIcons::icon(const QString& name, const QColor& colour) {
    const QString g = glyph(name);
    if (g.isEmpty()) {
        return {};
    }
    // The QIcon takes ownership of the engine.
    return QIcon(new GlyphIconEngine(g, colour));
}

QPixmap MaterialIcons::pixmap(const QString& name, const QColor& colour, int size, qreal devicePixelRatio) {
    // Lists paint the same few icons on every row at every scroll step: draw each glyph once.
    const QString key = QStringLiteral("material:%1:%2:%3:%4")
                            .arg(name, colour.name(QColor::HexArgb))
                            .arg(size)
                            .arg(devicePixelRatio);
    QPixmap cached;
    // The key covers name, colour with alpha, size and ratio, which is all the drawing depends on,
    // so a hit can be returned as it is.
    if (QPixmapCache::find(key, &cached)) {
        return cached;
    }
    // Size 20 at ratio 2 allocates 40 by 40 device pixels, while the painting below still uses
    // coordinates from 0 to 20.
    QPixmap pm(QSize(size, size) * devicePixelRatio);
    pm.setDevicePixelRatio(devicePixelRatio);
    pm.fill(Qt::transparent);
    QPainter painter(&pm);
    paintGlyph(painter, QRect(0, 0, size, size), glyph(name), colour);
    // Painting must end before the pixmap is shared with the cache and the caller.
    painter.end();
    // An unknown name is cached too, as a fully transparent pixmap.
    QPixmapCache::insert(key, pm);
    return pm;
}

} // namespace pewmark
