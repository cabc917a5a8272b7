/*
 * Sets up a 1024 by 768 window that shows one centred title label. The layout and the label are
 * its children, so Qt deletes them with it.
 */
#include "views/placeholder_window.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

PlaceholderWindow::PlaceholderWindow(QWidget* parent) : QWidget(parent) {
    setWindowTitle(QStringLiteral("Pewmark Attendance Scanner"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Pewmark Attendance Scanner"), this);
    label->setObjectName(QStringLiteral("placeholderTitle"));
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    resize(1024, 768);
}

} // namespace pewmark
