#include "update/update_prompt_text.h"

#include "update/update_controller.h"

#include <algorithm>

namespace pewmark {

QString UpdatePromptText::megabytes(qint64 bytes) {
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1);
}

QString UpdatePromptText::offer(const UpdateOffer& offer) {
    const QString headline = tr("%1 %2 is available").arg(offer.appName, offer.version).trimmed();
    QString detail;
    if (offer.supportPolicyApplies) {
        detail =
            tr("Please update to version %1 before %2.")
                .arg(offer.minimumSupportedVersion,
                     offer.enforcedAfter.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" UTC"));
    } else {
        detail = tr("New version is ready to download, click the button below to start downloading. "
                    "This will download %1 MB of data.")
                     .arg(megabytes(offer.downloadLength));
    }
    return headline + QStringLiteral(", ") + detail;
}

QString UpdatePromptText::progress(qint64 received, qint64 total) {
    // Integer division rounds down, so 999 of 1000 bytes gives 99 and 100 appears only once
    // everything has arrived. A total of zero or less gives 0 instead of dividing by zero, and the
    // cap holds when more arrives than announced.
    const qint64 percent = total > 0 ? std::min<qint64>(100, received * 100 / total) : 0;
    return QStringLiteral("%1% (%2 MB / %3 MB)").arg(percent).arg(megabytes(received), megabytes(total));
}

QString UpdatePromptText::freshInstall(const UpdateOffer& offer) {
    if (!offer.freshInstallMessage.trimmed().isEmpty()) {
        return offer.freshInstallMessage;
    }
    return tr("This version cannot safely install the update. Please download the latest version.");
}

} // namespace pewmark
