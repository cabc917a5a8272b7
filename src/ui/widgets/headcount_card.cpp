/*
 * Shows three figures side by side with a chart below them, all filled from one headcount taken
 * from the app state. The constructor builds the widgets and fills them once. It connects no
 * signal, so whoever owns the card calls refresh when the numbers may have changed.
 */
#include "widgets/headcount_card.h"

#include "state/app_state.h"
#include "theme/app_theme.h"
#include "widgets/arrivals_chart.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace pewmark {

namespace {

// One figure over its caption; the figure's label is returned.
QLabel* addFigure(QHBoxLayout* row, const QString& objectName, const QString& caption, QWidget* parent) {
    // The labels belong to the card from the start; this layout has no parent until addLayout
    // hands it to the row.
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    auto* figure = new QLabel(QStringLiteral("0"), parent);
    figure->setObjectName(objectName);
    AppTheme::setTextRole(figure, TextRole::headlineMedium);
    column->addWidget(figure);
    auto* text = new QLabel(caption, parent);
    AppTheme::setTextRole(text, TextRole::bodySmall);
    AppTheme::setTextTone(text, TextTone::grey);
    // A longer caption (a translation) takes a second line rather than widening the column.
    text->setWordWrap(true);
    column->addWidget(text);
    // Equal stretch shares spare width evenly among the figures.
    row->addLayout(column, 1);
    return figure;
}

// Compares with what the label shows now, so no copy of the last value is needed.
void setText(QLabel* label, const QString& text) {
    if (label->text() != text) {
        label->setText(text);
    }
}

} // namespace

HeadcountCard::HeadcountCard(AppState& state, QWidget* parent)
    : QWidget(parent)
    , m_state(state) {
    setObjectName(QStringLiteral("headcountCard"));
    QVBoxLayout* layout = AppTheme::makeTitledCard(this, QStringLiteral("groups"), tr("Headcount"));
    auto* figures = new QHBoxLayout;
    m_people = addFigure(figures, QStringLiteral("headcountPeople"), tr("In today, all doors"), this);
    m_thisStation = addFigure(figures, QStringLiteral("headcountThisStation"), tr("This station"), this);
    m_waiting = addFigure(figures, QStringLiteral("headcountWaiting"), tr("Waiting to upload"), this);
    layout->addLayout(figures);
    m_chart = new ArrivalsChart(this);
    layout->addWidget(m_chart);
    refresh();
}

void HeadcountCard::refresh() {
    // Read once, so the figures and the chart come from the same result.
    const Headcount count = m_state.headcount();
    setText(m_people, QString::number(count.people));
    setText(m_thisStation, QString::number(count.thisStation));
    setText(m_waiting, QString::number(count.waiting));
    m_chart->setArrivals(count.arrivals, count.firstSlot);
}

} // namespace pewmark
