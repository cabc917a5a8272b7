#pragma once

#include "update/release_descriptor.h"

#include <QByteArray>
#include <QString>

namespace pewmark {

// What a signed release vouches for: every field the app acts on before it runs the installer. The
// release tool signs canonicalBytes() with the site's key; the app rebuilds the same bytes from the
// descriptor it read and checks that signature before it believes any of these fields, so a feed
// cannot re-describe an older signed release as a newer one or pass off another app's release.
struct ReleaseManifest {
    // The first line of the signed bytes; a new layout gets a new one.
    static constexpr const char* kFormat = "pewmark-release-manifest/1";

    QString appId; // the descriptor's "packageId"
    QString platform;
    QString channel;
    QString version;
    qint64 buildNumber = 0;
    QString artifactKind;
    qint64 length = 0;
    QString sha256;

    // Throws UpdateException when the descriptor has no build number, or a text field holds a
    // control character (which could forge a line of the signed form).
    static ReleaseManifest of(const ReleaseDescriptor& descriptor);

    // One "key=value" line per field after the format line, in the order above, each ended by "\n",
    // UTF-8, integers in decimal: the exact bytes that are signed.
    QByteArray canonicalBytes() const;
};

} // namespace pewmark
