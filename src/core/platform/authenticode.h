#pragma once

#ifdef _WIN32

#include <QString>
#include <QStringList>

namespace pewmark {

// Empty when `file` carries a valid Authenticode signature whose signing certificate has one of
// `sha256Thumbprints` (hexadecimal, either case) as its SHA-256 thumbprint; otherwise why not.
QString authenticodeProblem(const QString& file, const QStringList& sha256Thumbprints);

} // namespace pewmark

#endif
