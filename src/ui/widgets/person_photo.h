#pragma once

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

class QPainter;

#include <optional>

namespace pewmark {

class CircularProgress;

// A person's round photo, loaded from the network through the shared image loader. Without an
// address, while loading and after a failure it draws a tinted circle with a person icon (or,
// while loading and when asked, a small spinner).
class PersonPhoto : public QWidget {
    Q_OBJECT
public:
    struct Look {
        qreal size = 48;
        std::optional<QColor> backgroundColor = std::nullopt;
        std::optional<QColor> iconColor = std::nullopt;
        bool showLoadingIndicator = false;
    };

    explicit PersonPhoto(Look look, QWidget* parent = nullptr);

    void setPhotoUrl(const std::optional<QString>& url);
    void setLook(Look look);

    enum class Shown { fallback, loading, photo };
    Shown shown() const { return m_shown; }
    bool isSpinnerVisible() const;

    QSize sizeHint() const override;

    // What a photo of `url` shows now (starting its download when nothing is known of it), with the
    // picture in `image` once loaded; lists that paint many faces share it with the widget.
    static Shown shownFor(const QString& url, QImage* image);
    static void paintPhoto(QPainter& painter, const QRectF& box, const Look& look, Shown shown, const QImage& image,
                           qreal devicePixelRatio);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refresh();

    Look m_look;
    QString m_url;
    QImage m_image;
    Shown m_shown = Shown::fallback;
    CircularProgress* m_spinner;
};

} // namespace pewmark
