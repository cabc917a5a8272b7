#pragma once

#include <QTranslator>

namespace pewmark::test {

// A made-up language for finding fixed widths: every text of the app comes back 40 % longer, in
// brackets, its letters accented, its placeholders (%1, %n), "&&" and line breaks kept. Formats
// (a translator comment that says "format") are left alone so that dates still read. Only the tests
// install it; a shipped build has no way to.
class PseudoTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;

    static QString lengthen(const QString& text);

    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override { return false; }
};

} // namespace pewmark::test
