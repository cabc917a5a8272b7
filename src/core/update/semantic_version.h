#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace pewmark {

// A version name such as "1.4.2", "1.5.0-beta.2" or "2.0.0+17", ordered as semantic versions:
// numeric parts compare as numbers (missing parts count as 0), a pre-release sorts before its
// release, and build metadata after "+" is ignored.
class SemanticVersion {
public:
    // None when the text is not a version name.
    static std::optional<SemanticVersion> parse(const QString& text);

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }

private:
    QList<qulonglong> m_numbers;
    QStringList m_preRelease;
};

// True when both texts are versions and `a` is older than `b`; an unreadable version never decides.
bool isOlderVersion(const QString& a, const QString& b);

} // namespace pewmark
