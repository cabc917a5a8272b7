#include <QApplication>
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Test discovery runs the binary with no display: list before any Qt application exists.
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            return RUN_ALL_TESTS();
        }
    }
#ifdef Q_OS_WIN
    // A door PC has no TZ. Under Wine the runner's TZ only chooses the Windows zone; cleared, the C library
    // (and Qt's local time through it) follows that zone and its daylight rule, as the app does.
    qunsetenv("TZ");
    _tzset();
#endif
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("PewmarkTests"));
    QApplication::setApplicationName(QStringLiteral("PewmarkTests"));
    return RUN_ALL_TESTS();
}
