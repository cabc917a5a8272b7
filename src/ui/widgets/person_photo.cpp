/*
 * Shows a face in a circle, or a placeholder until there is one. shownFor() asks the shared loader
 * for the state of an address and paintPhoto() draws that state; both are static, so a list
 * delegate can use them without a widget. The widget keeps the last answer in m_shown and m_image,
 * and refresh() renews it when the address or look changes or the loader finishes that address.
 */
#include "widgets/person_photo.h"

#include "theme/app_theme.h"
#include "theme/circular_progress.h"
#include "theme/material_icons.h"
#include "widgets/network_image_loader.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace pewmark {

PersonPhoto::PersonPhoto(Look look, QWidget* parent)
    : QWidget(parent)
    , m_look(look) {
    m_spinner = new CircularProgress(24, this);
    m_spinner->setStrokeWidth(2);
    m_spinner->hide();
    connect(&NetworkImageLoader::instance(), &NetworkImageLoader::finished, this, [this](const QString& url) {
        // The loader is shared and reports other widgets' addresses too.
        if (url == m_url) {
            refresh();
        }
    });
    // Also sets the size and makes the first refresh, so the spinner must exist by now.
    setLook(look);
}

void PersonPhoto::setLook(Look look) {
    m_look = look;
    const int side = static_cast<int>(std::lround(m_look.size));
    setFixedSize(side, side);
    // Half the side, within 8 to 24: a side of 30 gives 15, a side of 120 gives 24.
    const int spin = std::clamp(side / 2, 8, 24);
    m_spinner->setFixedSize(spin, spin);
    m_spinner->move((side - spin) / 2, (side - spin) / 2);
    refresh();
}

void PersonPhoto::setPhotoUrl(const std::optional<QString>& url) {
    const QString next = url.value_or(QString());
    // The same address is asked for again only while it is loading; setting it again after a
    // failure does nothing.
    if (next == m_url && m_shown != Shown::loading) {
        return;
    }
    m_url = next;
    refresh();
}

bool PersonPhoto::isSpinnerVisible() const {
    // isHidden() tells what was asked of the spinner, so the answer holds even while the parent is
    // not on screen.
    return !m_spinner->isHidden();
}

QSize PersonPhoto::sizeHint() const {
    const int side = static_cast<int>(std::lround(m_look.size));
    return {side, side};
}

void PersonPhoto::refresh() {
    // Emptied first, so a previous person's picture cannot stay behind when the new one is not
    // loaded.
    m_image = QImage();
    m_shown = shownFor(m_url, &m_image);
    m_spinner->setVisible(m_shown == Shown::loading && m_look.showLoadingIndicator);
    update();
}

void PersonPhoto::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paintPhoto(p, QRectF(0, 0, m_look.size, m_look.size), m_look, m_shown, m_image, devicePixelRatioF());
}

void PersonPhoto::paintPhoto(QPainter& p, const QRectF& box, const Look& look, Shown shown, const QImage& image,
                             qreal devicePixelRatio) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    if (shown == Shown::photo) {
        QPainterPath circle;
        circle.addEllipse(box);
        // Intersected, so a clip the caller has already set still holds.
        p.setClipPath(circle, Qt::IntersectClip);
        // Shrunk to fit when larger, never enlarged.
        QSizeF drawn = image.size();
        // Keeps the proportions: 400 x 200 in a box of 48 becomes 48 x 24, centred.
        if (drawn.width() > box.width() || drawn.height() > box.height()) {
            drawn.scale(box.size(), Qt::KeepAspectRatio);
        }
        QRectF target(QPointF(0, 0), drawn);
        target.moveCenter(box.center());
        p.drawImage(target, image);
        p.restore();
        return;
    }
    p.setPen(Qt::NoPen);
    p.setBrush(look.backgroundColor.value_or(AppTheme::status(StatusKind::warning).light));
    p.drawEllipse(box);
    // The circle stays empty only when a spinner is to turn on it. A caller that asks for no
    // spinner, such as a list row, gets the icon while loading too.
    if (shown != Shown::loading || !look.showLoadingIndicator) {
        const int iconSide = static_cast<int>(std::lround(0.6 * look.size));
        const QPixmap icon = MaterialIcons::pixmap(QStringLiteral("person"),
                                                   look.iconColor.value_or(AppTheme::status(StatusKind::warning).main),
                                                   iconSide, devicePixelRatio);
        QRectF iconBox(0, 0, iconSide, iconSide);
        iconBox.moveCenter(box.center());
        p.drawPixmap(iconBox.topLeft(), icon);
    }
    p.restore();
}

PersonPhoto::Shown PersonPhoto::shownFor(const QString& url, QImage* image) {
    if (url.isEmpty()) {
        return Shown::fallback;
    }
    switch (NetworkImageLoader::instance().request(url, image)) {
    case NetworkImageLoader::State::loaded:
        return Shown::photo;
    case NetworkImageLoader::State::loading:
        return Shown::loading;
    case NetworkImageLoader::State::failed:
        break;
    }
    return Shown::fallback;
}

} // namespace pewmark
