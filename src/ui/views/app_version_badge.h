#pragma once

#include <QWidget>

#include <optional>

namespace pewmark {

// A small "v{version}+{build}" label laid over a window. It never takes pointer input, so a click
// on it reaches whatever lies beneath.
class AppVersionBadge : public QWidget {
    Q_OBJECT
public:
    explicit AppVersionBadge(QWidget* parent = nullptr);

    // None until the version has been read; the badge then takes no space and draws nothing.
    const std::optional<QString>& versionText() const { return m_versionText; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void versionTextChanged();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void readVersion();

    std::optional<QString> m_versionText;
    bool m_requested = false;
};

} // namespace pewmark
