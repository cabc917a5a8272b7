#pragma once

#include <QWidget>

namespace pewmark {

// Stand-in root window until the application shell lands.
class PlaceholderWindow : public QWidget {
    Q_OBJECT
public:
    explicit PlaceholderWindow(QWidget* parent = nullptr);
};

} // namespace pewmark
