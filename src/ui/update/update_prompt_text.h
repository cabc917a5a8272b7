#pragma once

#include <QCoreApplication>
#include <QString>

namespace pewmark {

struct UpdateOffer;

// The words of the update prompts.
class UpdatePromptText {
    Q_DECLARE_TR_FUNCTIONS(UpdatePromptText)

public:
    // "12.3" for 12.3 MiB: sizes are shown in megabytes with one decimal.
    static QString megabytes(qint64 bytes);
    // The text of an offered update, also shown while it downloads and when it is ready.
    static QString offer(const UpdateOffer& offer);
    // "{percent}% ({received} MB / {total} MB)"
    static QString progress(qint64 received, qint64 total);
    static QString freshInstall(const UpdateOffer& offer);
};

} // namespace pewmark
