#include "platform/trace.h"
#include "views/placeholder_window.h"

#include <QApplication>

int main(int argc, char** argv) {
    pewmark::setTraceSink([](const QString&) {});
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Pewmark"));
    QApplication::setApplicationName(QStringLiteral("Pewmark Scanner"));
    QApplication::setApplicationVersion(QStringLiteral(PEWMARK_VERSION));
    pewmark::PlaceholderWindow window;
    window.show();
    return QApplication::exec();
}
