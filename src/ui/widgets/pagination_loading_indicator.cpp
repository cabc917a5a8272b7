/*
 * Stacks a spinner over a message and shows or hides both as one widget through setLoading. It
 * starts hidden, and the message is fixed at construction.
 */
#include "widgets/pagination_loading_indicator.h"

#include "theme/app_theme.h"
#include "theme/circular_progress.h"

#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

PaginationLoadingIndicator::PaginationLoadingIndicator(const QString& message, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("paginationLoadingIndicator"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    auto* spinner = new CircularProgress(24, this);
    spinner->setStrokeWidth(2);
    layout->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* label = new QLabel(message, this);
    AppTheme::setTextRole(label, TextRole::bodySmall);
    layout->addWidget(label, 0, Qt::AlignHCenter);
    setVisible(false);
}

void PaginationLoadingIndicator::setLoading(bool loading) {
    // Kept apart from visibility, because isVisible() is also false while a parent is hidden, even
    // during loading.
    m_isLoading = loading;
    setVisible(loading);
}

} // namespace pewmark
