/*
 * Turns texts into a longer, accented look-alike when they are looked up. translate() decides
 * whether a text is changed, handed back as it is or answered with a null string, and lengthen()
 * does the changing. Neither keeps state between calls.
 */
#include "support/pseudo_translator.h"

#include <QRegularExpression>

#include <cmath>

namespace pewmark::test {

namespace {

QChar accented(QChar c) {
    // The two strings pair up by position, so they must stay equally long: 'e' is at 2 and becomes
    // 'é'.
    static const QString plain = QStringLiteral("aceinouyACEINOUY");
    static const QString marked = QStringLiteral("åçéîñöûýÅÇÉÎÑÖÛÝ");
    const qsizetype at = plain.indexOf(c);
    return at < 0 ? c : marked.at(at);
}

} // namespace

QString PseudoTranslator::lengthen(const QString& text) {
    // Placeholders and escapes are kept whole; everything else is accented.
    static const QRegularExpression kept(QStringLiteral("%L?[0-9n]|&&|\\n"));
    QString out;
    qsizetype from = 0;
    for (auto it = kept.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        for (qsizetype i = from; i < match.capturedStart(); ++i) {
            out += accented(text.at(i));
        }
        out += match.captured();
        from = match.capturedEnd();
    }
    for (qsizetype i = from; i < text.size(); ++i) {
        out += accented(text.at(i));
    }
    // 40 % more, counting the brackets.
    const int extra = std::max(0, static_cast<int>(std::ceil(text.size() * 0.4)) - 2);
    return QStringLiteral("[") + out + QString(extra, QChar(u'~')) + QStringLiteral("]");
}

QString PseudoTranslator::translate(const char* context, const char* sourceText, const char* disambiguation,
                                    int n) const {
    Q_UNUSED(context);
    Q_UNUSED(n);
    if (!sourceText || !*sourceText) {
        return {};
    }
    if (disambiguation && QByteArray(disambiguation).contains("format")) {
        return QString::fromUtf8(sourceText);
    }
    // Qt's own texts (a line edit's menu) are left English: they are not the app's layouts.
    if (context && QByteArray(context).startsWith("Q")) {
        // A null string makes Qt go on to the next translator and at last to the source text.
        return {};
    }
    return lengthen(QString::fromUtf8(sourceText));
}

} // namespace pewmark::test
