#pragma once

#include <QStringList>

class QWidget;

namespace pewmark::test {

// What a person would see as broken text in the shown widgets under `root` (a window or a
// dialog): a label or button narrower than its text, a word-wrapped label shorter than its lines,
// a tab narrower than its title, a field's placeholder cut, or two visible texts that overlap. Each
// entry names the widget and the text. Labels that elide on purpose (ElidedLabel) are not counted.
QStringList cutOrOverlappingTexts(QWidget* root);

} // namespace pewmark::test
