#pragma once

#include "models/date_time.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace pewmark {

class OfflineDatabase;

// The text a volunteer pastes into a support mail: what runs where, how the site is configured
// (setting names only, never values), the state of the queue and the people cache, the last sync
// error, the connection, and the end of the support log.
class Diagnostics {
public:
    static constexpr int kLogLineCount = 200;
    // Releases are checked against the keys in this setting; without them the text says so.
    static constexpr const char* kTrustedPublicKeysSetting = "update/trusted_public_keys";

    struct Inputs {
        // Names of the settings that have a value (Settings::presentKeys()).
        QStringList settingNames;
        bool online = false;
        std::optional<QString> lastSyncError;
        // The support log's last lines, oldest first.
        QStringList logLines;
        DateTime now;
    };

    // Reads the store's figures; a store that cannot answer is named in the text instead of failing.
    static QCoro::Task<QString> collect(OfflineDatabase& database, Inputs inputs);
};

} // namespace pewmark
