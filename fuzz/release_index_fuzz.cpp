// The update server's release index as any bytes. Reading either succeeds or throws UpdateException;
// an accepted index then goes through the release choice the update check makes with it.
#include "update/release_choice.h"
#include "update/release_index.h"
#include "update/update_exception.h"

#include <QByteArray>
#include <QStringList>

#include <cstddef>
#include <cstdint>

using namespace pewmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    try {
        const ReleaseIndex index = ReleaseIndex::fromJson(document);
        const RunningVersion running{QStringLiteral("1.0.0"), 1};
        const RunningVersion unnumbered{QStringLiteral("0.9.0-beta.1"), std::nullopt};
        for (const QString& platform : {QStringLiteral("windows"), QStringLiteral("macos"), QStringLiteral("linux")}) {
            (void)ReleaseChoice::newest(index.items, platform, running);
            (void)ReleaseChoice::newest(index.items, platform, unnumbered);
        }
    } catch (const UpdateException&) {
    }
    return 0;
}
