/*
 * Reads version names and puts them in order. SemanticVersion::parse() splits a text into number
 * parts and pre-release parts, operator<=> compares the numbers first and turns to the pre-release
 * parts only on a tie, and isOlderVersion() does both steps for two plain texts.
 */
#include "update/semantic_version.h"

#include <QRegularExpression>

#include <algorithm>

namespace pewmark {

namespace {

bool isNumeric(const QString& s) {
    if (s.isEmpty()) {
        return false;
    }
    for (QChar c : s) {
        // QChar::isDigit() also accepts the digits of other scripts, so the code point is limited
        // to ASCII.
        if (!c.isDigit() || c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

std::strong_ordering comparePreReleasePart(const QString& a, const QString& b) {
    const bool an = isNumeric(a);
    const bool bn = isNumeric(b);
    if (an && bn) {
        // As numbers, 2 sorts before 11; as text, "11" would come first.
        return a.toULongLong() <=> b.toULongLong();
    }
    if (an != bn) {
        // Numeric identifiers sort before alphanumeric ones.
        return an ? std::strong_ordering::less : std::strong_ordering::greater;
    }
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? std::strong_ordering::less : (c > 0 ? std::strong_ordering::greater : std::strong_ordering::equal);
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text) {
    // Group 1 holds the numbers and group 2 the pre-release: "v1.5.0-beta.2+17" gives "1.5.0" and
    // "beta.2". The build part is matched but not captured.
    static const QRegularExpression pattern(
        QStringLiteral("^v?(\\d+(?:\\.\\d+)*)(?:-([0-9A-Za-z-]+(?:\\.[0-9A-Za-z-]+)*))?(?:\\+[0-9A-Za-z.-]+)?$"));
    const auto match = pattern.match(text.trimmed());
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    SemanticVersion v;
    for (const QString& part : match.captured(1).split(QLatin1Char('.'))) {
        bool ok = false;
        const qulonglong n = part.toULongLong(&ok);
        // A part too large for 64 bits makes the whole text unreadable.
        if (!ok) {
            return std::nullopt;
        }
        v.m_numbers.append(n);
    }
    // At least one number stays, so "0.0" becomes a single 0.
    while (v.m_numbers.size() > 1 && v.m_numbers.last() == 0) {
        v.m_numbers.removeLast(); // "1.2" and "1.2.0" are the same version
    }
    if (match.hasCaptured(2) && !match.captured(2).isEmpty()) {
        v.m_preRelease = match.captured(2).split(QLatin1Char('.'));
    }
    return v;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
    const qsizetype n = std::max(a.m_numbers.size(), b.m_numbers.size());
    for (qsizetype i = 0; i < n; ++i) {
        const qulonglong x = i < a.m_numbers.size() ? a.m_numbers[i] : 0;
        const qulonglong y = i < b.m_numbers.size() ? b.m_numbers[i] : 0;
        if (x != y) {
            return x <=> y;
        }
    }
    if (a.m_preRelease.isEmpty() || b.m_preRelease.isEmpty()) {
        // A release sorts after any of its pre-releases.
        return b.m_preRelease.size() == 0
                   ? (a.m_preRelease.isEmpty() ? std::strong_ordering::equal : std::strong_ordering::less)
                   : std::strong_ordering::greater;
    }
    const qsizetype m = std::min(a.m_preRelease.size(), b.m_preRelease.size());
    for (qsizetype i = 0; i < m; ++i) {
        const auto c = comparePreReleasePart(a.m_preRelease[i], b.m_preRelease[i]);
        if (c != 0) {
            return c;
        }
    }
    // The shared parts are all equal here, so the longer list is the newer one: "beta" sorts
    // before "beta.1".
    return a.m_preRelease.size() <=> b.m_preRelease.size();
}

bool isOlderVersion(const QString& a, const QString& b) {
    const auto va = SemanticVersion::parse(a);
    const auto vb = SemanticVersion::parse(b);
    // With an unreadable text the answer is false whichever way round the two are passed, so false
    // does not prove that a is the same age or newer.
    return va && vb && *va < *vb;
}

} // namespace pewmark
