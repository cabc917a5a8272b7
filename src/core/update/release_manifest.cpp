/*
 * Copies the signed fields out of a descriptor and lays them out as the exact bytes a signature
 * covers; any change to order, keys or line ends makes existing signatures fail.
 */
#include "update/release_manifest.h"

#include "update/update_exception.h"

namespace pewmark {

namespace {

QByteArray line(const char* key, const QString& value) {
    // Refusing line breaks keeps one field on one line: a version of "1.0\nbuildNumber=99" would
    // otherwise add a line of its own. The throw comes when canonicalBytes() is called.
    for (const QChar c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
            throw UpdateException(
                QStringLiteral("Release %1 holds a control character, which a signed release may not.")
                    .arg(QLatin1String(key)));
        }
    }
    return QByteArray(key) + '=' + value.toUtf8() + '\n';
}

} // namespace

ReleaseManifest ReleaseManifest::of(const ReleaseDescriptor& descriptor) {
    if (!descriptor.buildNumber) {
        throw UpdateException(QStringLiteral("A signed release must carry its build number."));
    }
    // The values are positional and must follow the struct's member order; two swapped strings
    // would still compile.
    return ReleaseManifest{descriptor.packageId,       descriptor.platform,       descriptor.channel,
                           descriptor.version,         *descriptor.buildNumber,   descriptor.artifact.kind,
                           descriptor.artifact.length, descriptor.artifact.sha256};
}

QByteArray ReleaseManifest::canonicalBytes() const {
    return QByteArray(kFormat) + '\n' + line("appId", appId) + line("platform", platform) + line("channel", channel) +
           line("version", version) + line("buildNumber", QString::number(buildNumber)) +
           line("artifactKind", artifactKind) + line("length", QString::number(length)) + line("sha256", sha256);
}

} // namespace pewmark
