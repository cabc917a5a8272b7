#pragma once

#include <QWidget>

class QLabel;

namespace pewmark {

// The list's last row while another page loads: a spinner and a short message. Otherwise it
// draws nothing and takes no space.
class PaginationLoadingIndicator : public QWidget {
    Q_OBJECT
public:
    explicit PaginationLoadingIndicator(const QString& message, QWidget* parent = nullptr);

    void setLoading(bool loading);
    bool isLoading() const { return m_isLoading; }

private:
    bool m_isLoading = false;
};

} // namespace pewmark
