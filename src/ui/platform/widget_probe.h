#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

namespace pewmark {

// Writes where the named widgets of every visible window are, what they show and which one has the
// focus, as JSON to a file a few times a second, so that an outside test driver can aim real mouse
// clicks and key presses. Compiled only into builds configured for testing (CMake option
// PEWMARK_TEST_PROBE), and there only switched on by the PEWMARK_E2E_PROBE environment variable (the
// file path). Password fields are listed without their text.
class WidgetProbe final : public QObject {
public:
    static constexpr const char* kEnvironmentVariable = "PEWMARK_E2E_PROBE";

    // Starts a probe owned by the application when the variable is set; otherwise does nothing.
    static void installFromEnvironment();

    explicit WidgetProbe(QString path, QObject* parent = nullptr);

private:
    void write();

    QString m_path;
    QTimer m_timer;
};

} // namespace pewmark
