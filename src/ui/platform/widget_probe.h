#pragma once

#include <QJsonArray>
#include <QObject>
#include <QString>
#include <QTimer>

namespace pewmark {

// Writes where the named widgets of every visible window are, what they show and which one has the
// focus, as JSON to a file a few times a second, so that an outside test driver can aim real mouse
// clicks and key presses. Compiled only into builds configured for testing (CMake option
// PEWMARK_TEST_PROBE), and there only switched on by the PEWMARK_E2E_PROBE environment variable (the
// file path). Password fields are listed without their text. It also lists the window system's
// times of the last key presses, so a driver can tell the pace its keys really arrived at
// (characters only, and Enter and Tab; never while a password field has focus), and each paint of
// the scanner's result display with the look it painted and when the outcome it shows was told,
// so a driver can time how soon a result is on screen.
class WidgetProbe final : public QObject {
public:
    static constexpr const char* kEnvironmentVariable = "PEWMARK_E2E_PROBE";

    // Starts a probe owned by the application when the variable is set; otherwise does nothing.
    static void installFromEnvironment();

    explicit WidgetProbe(QString path, QObject* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void write();

    QString m_path;
    QTimer m_timer;
    QJsonArray m_keys;
    QJsonArray m_resultPaints;
};

} // namespace pewmark
