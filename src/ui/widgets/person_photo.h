#pragma once

#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>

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

    static constexpr QRgb kDefaultBackground = 0xFFE0B2;
    static constexpr QRgb kDefaultIcon = 0xF57C00;

    explicit PersonPhoto(Look look, QWidget* parent = nullptr);

    void setPhotoUrl(const std::optional<QString>& url);
    void setLook(Look look);

    enum class Shown { fallback, loading, photo };
    Shown shown() const { return m_shown; }
    bool isSpinnerVisible() const;

    QSize sizeHint() const override;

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
