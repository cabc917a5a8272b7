// settings.ini as any bytes. Reading never throws; a file it accepts names a portal and a feed that
// are https or on this computer and a well-formed access key, and a file it refuses says why.
#include "platform/http_client.h"
#include "platform/settings.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace pewmark;

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static QTemporaryDir dir;
    if (!dir.isValid()) {
        broken("no temporary folder");
    }
    {
        QFile file(dir.filePath(QString::fromLatin1(Settings::kFileName)));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            broken("settings.ini cannot be written");
        }
        file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    const Settings settings({dir.path()});
    if (settings.isValid() != settings.errors().isEmpty()) {
        broken("validity and errors disagree");
    }
    if (!settings.portalBaseUrl().isEmpty() && !isHttpsOrLoopback(settings.portalBaseUrl())) {
        broken("a plain http portal beyond this computer was accepted");
    }
    if (!settings.updateIndexUrl().isEmpty() && !isHttpsOrLoopback(settings.updateIndexUrl())) {
        broken("a plain http feed beyond this computer was accepted");
    }
    if (settings.isValid() && (settings.portalBaseUrl().isEmpty() || settings.updateIndexUrl().isEmpty() ||
                               !Settings::isValidAccessKey(settings.peopleSearchAccessKey()))) {
        broken("a file missing a setting was accepted");
    }
    for (const QString& error : settings.errors()) {
        if (error.isEmpty()) {
            broken("an error without words");
        }
    }
    return 0;
}
