/*
 * Walks the widgets below a root twice and collects a line of text for each layout fault. The
 * first pass measures each shown widget against its own room, by widget kind, after checking
 * whether a scroll area cuts it at the side. The second compares the boxes of sibling labels and
 * buttons outside scroll areas. Sizes are read as they stand, so the layout must have been applied
 * before the call.
 */
#include "support/layout_check.h"

#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabBar>

namespace pewmark::test {

namespace {

QString describe(const QWidget* widget, const QString& text) {
    // The three-argument form of arg fills the places in one pass, so a "%1" inside a widget's
    // text is left as it is.
    return QStringLiteral("%1 (%2) \"%3\"")
        .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text);
}

// Shown, and not scrolled away inside a scroll area: the parts of it a person can see.
bool isShownIn(const QWidget* widget, const QWidget* root) {
    // isVisibleTo looks at the chain up to root, so root itself need not be on screen.
    if (!widget->isVisibleTo(root) || widget->width() <= 0 || widget->height() <= 0) {
        return false;
    }
    return true;
}

// Line edits and tab bars give an empty string here, which keeps them out of the overlap pass.
QString textOf(const QWidget* widget) {
    if (const auto* label = qobject_cast<const QLabel*>(widget)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
        return button->text();
    }
    return {};
}

const QAbstractScrollArea* scrollAreaAround(const QWidget* widget, const QWidget* root) {
    // The walk goes from the parent outwards and stops before root, so the nearest area wins and a
    // root that is itself a scroll area does not count.
    for (const QWidget* w = widget->parentWidget(); w && w != root; w = w->parentWidget()) {
        if (const auto* area = qobject_cast<const QAbstractScrollArea*>(w)) {
            return area;
        }
    }
    return nullptr;
}

// Inside a scroll area's viewport the content may be taller than what is shown: that is scrolling,
// not cutting.
bool isInsideScrollArea(const QWidget* widget, const QWidget* root) {
    return scrollAreaAround(widget, root) != nullptr;
}

// A scroll area that does not scroll sideways cuts whatever sticks out at its right.
bool isCutAtTheSide(const QWidget* widget, const QWidget* root) {
    const QAbstractScrollArea* area = scrollAreaAround(widget, root);
    // With a visible horizontal bar the user can scroll to the rest, so nothing counts as cut.
    if (!area || area->horizontalScrollBar()->isVisible()) {
        return false;
    }
    const QWidget* viewport = area->viewport();
    const QPoint left = widget->mapTo(viewport, QPoint(0, 0));
    // One pixel of slack on either side: in a viewport 300 wide, a widget ending at 301 passes and
    // one ending at 302 is reported.
    return left.x() + widget->width() > viewport->width() + 1 || left.x() < -1;
}

} // namespace

QStringList cutOrOverlappingTexts(QWidget* root) {
    QStringList found;
    const QList<QWidget*> widgets = root->findChildren<QWidget*>();
    for (QWidget* widget : widgets) {
        if (!isShownIn(widget, root)) {
            continue;
        }
        // A line edit counts even though textOf gives nothing for it, so a field sticking out is
        // reported with empty quotes.
        const bool hasText = !textOf(widget).isEmpty() || qobject_cast<QLineEdit*>(widget);
        if (hasText && isCutAtTheSide(widget, root)) {
            found << QStringLiteral("cut by its scroll area: ") + describe(widget, textOf(widget));
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            // Rich text is skipped because its string holds markup, whose width says nothing about
            // what is drawn.
            if (qobject_cast<ElidedLabel*>(label) || label->text().isEmpty() || label->textFormat() == Qt::RichText) {
                continue;
            }
            const QRect room = label->contentsRect();
            if (label->wordWrap()) {
                // If the wrapped text needs 48 pixels, a label 47 high passes and one 46 high is
                // reported.
                if (label->heightForWidth(label->width()) > label->height() + 1) {
                    found << QStringLiteral("wrapped text cut: ") + describe(label, label->text());
                }
            } else if (label->fontMetrics().horizontalAdvance(label->text().split(QLatin1Char('\n')).first()) >
                       room.width() + 1) {
                found << QStringLiteral("text cut: ") + describe(label, label->text());
            }
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // The size hint includes the style's padding and the icon, so this asks for more than
            // the bare text width.
            if (!button->text().isEmpty() && button->sizeHint().width() > button->width() + 1) {
                found << QStringLiteral("button text cut: ") + describe(button, button->text());
            }
        } else if (auto* tabs = qobject_cast<QTabBar*>(widget)) {
            for (int i = 0; i < tabs->count(); ++i) {
                // A tab's title is elided or the bar scrolls when the tabs do not fit.
                if (!tabs->rect().contains(tabs->tabRect(i))) {
                    found << QStringLiteral("tab cut: ") + describe(tabs, tabs->tabText(i));
                }
            }
        } else if (auto* field = qobject_cast<QLineEdit*>(widget)) {
            // The placeholder is drawn just while the field is empty, so a filled field has
            // nothing to check.
            if (!field->placeholderText().isEmpty() && field->text().isEmpty()) {
                QStyleOptionFrame option;
                option.initFrom(field);
                // The style takes off the frame and the margins come off after it, leaving the
                // width for text. A 120 pixel placeholder passes in 118 and is reported in 117.
                const QRect text =
                    field->style()->subElementRect(QStyle::SE_LineEditContents, &option, field) - field->textMargins();
                if (field->fontMetrics().horizontalAdvance(field->placeholderText()) > text.width() + 2) {
                    found << QStringLiteral("placeholder cut: ") + describe(field, field->placeholderText());
                }
            }
        }
    }
    // Overlaps: two visible texts of the same parent whose boxes meet.
    for (QWidget* widget : widgets) {
        if (!isShownIn(widget, root) || textOf(widget).isEmpty() || isInsideScrollArea(widget, root)) {
            continue;
        }
        // Both boxes are mapped to root's coordinates so that they can be compared.
        const QRect box(widget->mapTo(root, QPoint(0, 0)), widget->size());
        for (QObject* sibling : widget->parentWidget()->children()) {
            auto* other = qobject_cast<QWidget*>(sibling);
            // Each pair turns up from both sides; the address order lets one side report it and
            // also rules out comparing a widget with itself.
            if (!other || other <= widget || !isShownIn(other, root) || textOf(other).isEmpty()) {
                continue;
            }
            const QRect otherBox(other->mapTo(root, QPoint(0, 0)), other->size());
            // Touching is not overlapping: a box 100 wide at x 0 covers columns 0 to 99, so a
            // neighbour at 100 passes and one at 99 is reported.
            if (box.intersects(otherBox)) {
                found << QStringLiteral("overlap: ") + describe(widget, textOf(widget)) + QStringLiteral(" and ") +
                             describe(other, textOf(other));
            }
        }
    }
    return found;
}

} // namespace pewmark::test
