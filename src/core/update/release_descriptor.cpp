/*
 * Turns the bytes of a release descriptor into a ReleaseDescriptor, or throws at the first rule
 * the document breaks, so a caller never holds a half-checked one. fromJson settles the schema
 * version first and then reads field by field, handing nested objects to the read helpers; each
 * helper fills a fresh struct and returns it only once its rules hold. The artifact has to be read
 * before the install block, because its kind decides what that block must contain. checkMatches is
 * a separate, later step that ties a parsed descriptor to the index item that led to it.
 */
#include "update/release_descriptor.h"

#include "update/json_reader.h"

namespace pewmark {

using namespace feed;

namespace {

// Puts the document's name in front of a rule, so "channel must be a string." is reported as
// "release.json channel must be a string."
QString rule(const QString& what) {
    return QStringLiteral("release.json ") + what;
}

ReleaseArtifact readArtifact(const Json& json) {
    ReleaseArtifact a;
    static const QStringList kinds{QStringLiteral("zip"), QStringLiteral("dmg"), QStringLiteral("pkgInstaller"),
                                   QStringLiteral("innoInstaller")};
    // One text serves both failures, a missing kind and an unlisted one.
    const QString kindMessage =
        rule(QStringLiteral("artifact.kind must be one of zip, dmg, pkgInstaller, innoInstaller."));
    a.kind = requiredString(json, "kind", kindMessage);
    // The match is exact, so "ZIP" fails. Code that later branches on the kind compares against
    // these same spellings.
    if (!kinds.contains(a.kind)) {
        fail(kindMessage);
    }
    a.url = requiredString(json, "url", rule(QStringLiteral("artifact.url must be a non-empty string.")));
    const QString shaMessage = rule(QStringLiteral("artifact.sha256 must be 64 lower-case hexadecimal characters."));
    a.sha256 = requiredString(json, "sha256", shaMessage);
    // Lower case is part of the rule because the download check compares this text with the output
    // of QByteArray::toHex(), which is lower case; an upper-case digest would never match.
    if (!isLowerHexSha256(a.sha256)) {
        fail(shaMessage);
    }
    const QString lengthMessage = rule(QStringLiteral("artifact.length must be an integer of zero or more."));
    const auto length = optionalCount(json, "length", lengthMessage);
    // optionalCount lets the field be absent, so an empty result is turned into a failure here: a
    // length is required, while 0 passes.
    if (!length) {
        fail(lengthMessage);
    }
    a.length = *length;
    return a;
}

// Only silentArgs must be present. The other fields fall back to the defaults given here, which
// repeat those of the InnoInstall struct, so the two places have to change together.
InnoInstall readInno(const Json& json) {
    InnoInstall inno;
    const QString argsMessage = rule(QStringLiteral(
        "install.inno.silentArgs must be a non-empty list of strings containing /VERYSILENT or /SILENT."));
    const Json* args = find(json, "silentArgs");
    // Null is tested first because the calls after it dereference the pointer. An empty list fails
    // here too, before any element is looked at.
    if (!args || !args->is_array() || args->empty()) {
        fail(argsMessage);
    }
    for (const Json& arg : *args) {
        if (!arg.is_string()) {
            fail(argsMessage);
        }
        inno.silentArgs.append(QString::fromStdString(arg.get<std::string>()));
    }
    // QStringList::contains compares whole elements, so "/verysilent" satisfies the rule, but
    // "/SILENT /NORESTART" written as one element does not. Without either switch the installer
    // would wait on its wizard.
    if (!inno.silentArgs.contains(QStringLiteral("/VERYSILENT"), Qt::CaseInsensitive) &&
        !inno.silentArgs.contains(QStringLiteral("/SILENT"), Qt::CaseInsensitive)) {
        fail(argsMessage);
    }
    inno.inheritInstallDirectory =
        optionalBool(json, "inheritInstallDirectory", true,
                     rule(QStringLiteral("install.inno.inheritInstallDirectory must be a boolean.")));
    const QString logMessage =
        rule(QStringLiteral("install.inno.logFileName must be a simple file name without a slash or a backslash."));
    inno.logFileName = optionalString(json, "logFileName", QString(), logMessage);
    // The name is later joined to the staging directory for the /LOG= argument, so whatever could
    // lead out of that directory is refused: "logs/a.log", ".." and "C:a.log" all fail. The empty
    // default passes and means that no log argument is added.
    if (inno.logFileName.contains(QLatin1Char('/')) || inno.logFileName.contains(QLatin1Char('\\')) ||
        inno.logFileName == QStringLiteral(".") || inno.logFileName == QStringLiteral("..") ||
        inno.logFileName.contains(QLatin1Char(':'))) {
        fail(logMessage);
    }
    inno.relaunchAfterInstall =
        optionalBool(json, "relaunchAfterInstall", true,
                     rule(QStringLiteral("install.inno.relaunchAfterInstall must be a boolean.")));
    const QString elevationMessage =
        rule(QStringLiteral("install.inno.requiresElevation must be one of auto, always, never."));
    inno.requiresElevation = optionalString(json, "requiresElevation", QStringLiteral("auto"), elevationMessage);
    // The comparison is exact: "Auto" fails just as an unknown word does.
    if (inno.requiresElevation != QStringLiteral("auto") && inno.requiresElevation != QStringLiteral("always") &&
        inno.requiresElevation != QStringLiteral("never")) {
        fail(elevationMessage);
    }
    // Without an authenticode object the struct's defaults stand: not required, no thumbprints.
    if (const Json* auth = optionalObject(json, "authenticode",
                                          rule(QStringLiteral("install.inno.authenticode must be an object.")))) {
        inno.authenticode.required = optionalBool(
            *auth, "required", false, rule(QStringLiteral("install.inno.authenticode.required must be a boolean.")));
        const QString thumbMessage =
            rule(QStringLiteral("install.inno.authenticode.sha256Thumbprints must be 64-character hexadecimal strings, "
                                "at least one when required."));
        // Thumbprints are validated even when required is false, so a malformed entry rejects the
        // descriptor either way.
        if (const Json* thumbs = find(*auth, "sha256Thumbprints")) {
            if (!thumbs->is_array()) {
                fail(thumbMessage);
            }
            for (const Json& t : *thumbs) {
                if (!t.is_string() || !isHexSha256(QString::fromStdString(t.get<std::string>()))) {
                    fail(thumbMessage);
                }
                inno.authenticode.sha256Thumbprints.append(QString::fromStdString(t.get<std::string>()));
            }
        }
        // This has to follow the loop that fills the list. With required true, both a missing list
        // and an empty one end here, since the installer's signer would have nothing to be
        // compared with.
        if (inno.authenticode.required && inno.authenticode.sha256Thumbprints.isEmpty()) {
            fail(thumbMessage);
        }
    }
    return inno;
}

// Reads the install block in the light of the artifact already parsed: an innoInstaller artifact
// needs the matching strategy and an inno object, whereas the other kinds may name any non-empty
// strategy.
ReleaseInstall readInstall(const Json& json, const ReleaseArtifact& artifact) {
    ReleaseInstall install;
    install.strategy =
        requiredString(json, "strategy", rule(QStringLiteral("install.strategy must be a non-empty string.")));
    const Json* inno = optionalObject(json, "inno", rule(QStringLiteral("install.inno must be an object.")));
    if (artifact.kind == QStringLiteral("innoInstaller")) {
        if (install.strategy != QStringLiteral("innoInstaller")) {
            fail(rule(QStringLiteral("install.strategy must be innoInstaller for an innoInstaller artifact.")));
        }
        if (!inno) {
            fail(rule(QStringLiteral("install.inno must be an object.")));
        }
    }
    // An inno object is read whenever it is present, so a zip release with a broken one is refused
    // as well. When it is absent, install.inno stays empty, and UpdateController::install() tests
    // for that before using it.
    if (inno) {
        install.inno = readInno(*inno);
    }
    // The macOS hand-offs serve other systems only; their shape is all that matters here.
    optionalObject(json, "macosDmg", rule(QStringLiteral("install.macosDmg must be an object.")));
    optionalObject(json, "macosPkg", rule(QStringLiteral("install.macosPkg must be an object.")));
    return install;
}

// Receives a raw list element, so it has to test for an object itself; the artifact and install
// readers are handed pointers that optionalObject has already vetted.
DeltaArtifact readDelta(const Json& json) {
    const QString objectMessage = rule(QStringLiteral("deltaArtifacts must be a list of objects."));
    if (!json.is_object()) {
        fail(objectMessage);
    }
    DeltaArtifact d;
    d.fromVersion = requiredString(json, "fromVersion",
                                   rule(QStringLiteral("deltaArtifacts fromVersion must be a non-empty string.")));
    const QString kindMessage = rule(QStringLiteral("deltaArtifacts kind must be bsdiff."));
    d.kind = requiredString(json, "kind", kindMessage);
    if (d.kind != QStringLiteral("bsdiff")) {
        fail(kindMessage);
    }
    d.url = requiredString(json, "url", rule(QStringLiteral("deltaArtifacts url must be a non-empty string.")));
    const QString shaMessage =
        rule(QStringLiteral("deltaArtifacts sha256 must be 64 lower-case hexadecimal characters."));
    d.sha256 = requiredString(json, "sha256", shaMessage);
    if (!isLowerHexSha256(d.sha256)) {
        fail(shaMessage);
    }
    const QString lengthMessage = rule(QStringLiteral("deltaArtifacts length must be an integer of zero or more."));
    const auto length = optionalCount(json, "length", lengthMessage);
    if (!length) {
        fail(lengthMessage);
    }
    d.length = *length;
    return d;
}

// Gives a missing build number a visible word in the mismatch message.
QString buildText(const std::optional<qint64>& n) {
    return n ? QString::number(*n) : QStringLiteral("none");
}

} // namespace

ReleaseDescriptor ReleaseDescriptor::fromJson(const QByteArray& document) {
    const Json json = parseObject(document, rule(QStringLiteral("must be a JSON object.")));
    ReleaseDescriptor d;
    // The version is settled before other fields are read, so a document in another layout is
    // reported by its version and not by whichever field it happens to lack. The integer test
    // guards the get call and also turns away 3.0 and "3".
    const Json* schema = find(json, "schemaVersion");
    if (!schema || !schema->is_number_integer() || schema->get<std::int64_t>() != 3) {
        fail(QStringLiteral("Unsupported release descriptor schema version: %1")
                 .arg(schema ? describe(*schema) : QStringLiteral("none")));
    }
    d.schemaVersion = 3;
    d.packageId = requiredString(json, "packageId", rule(QStringLiteral("packageId must be a non-empty string.")));
    d.appName = optionalString(json, "appName", QString(), rule(QStringLiteral("appName must be a string.")));
    d.version = requiredString(json, "version", rule(QStringLiteral("version must be a non-empty string.")));
    d.buildNumber =
        optionalCount(json, "buildNumber", rule(QStringLiteral("buildNumber must be an integer of zero or more.")));
    d.platform = requiredString(json, "platform", rule(QStringLiteral("platform must be a non-empty string.")));
    // An omitted channel becomes "stable" and not an empty text, so checkMatches can compare it
    // with the item's channel directly.
    d.channel =
        optionalString(json, "channel", QStringLiteral("stable"), rule(QStringLiteral("channel must be a string.")));

    const QString artifactMessage = rule(QStringLiteral("artifact must be an object."));
    const Json* artifact = optionalObject(json, "artifact", artifactMessage);
    if (!artifact) {
        fail(artifactMessage);
    }
    d.artifact = readArtifact(*artifact);

    const QString installMessage = rule(QStringLiteral("install must be an object."));
    const Json* install = optionalObject(json, "install", installMessage);
    if (!install) {
        fail(installMessage);
    }
    d.install = readInstall(*install, d.artifact);

    const QString osMessage = rule(QStringLiteral("minimumOS must map system names to non-empty strings."));
    if (const Json* os = optionalObject(json, "minimumOS", osMessage)) {
        // Each entry is checked, including those for other systems. Keys are kept as written;
        // meetsRequirements later looks up just the one equal to the platform name.
        for (auto it = os->begin(); it != os->end(); ++it) {
            if (!it.value().is_string() || it.value().get<std::string>().empty()) {
                fail(osMessage);
            }
            d.minimumOS.insert(QString::fromStdString(it.key()), QString::fromStdString(it.value().get<std::string>()));
        }
    }
    if (const Json* deltas = find(json, "deltaArtifacts")) {
        if (!deltas->is_array()) {
            fail(rule(QStringLiteral("deltaArtifacts must be a list of objects.")));
        }
        for (const Json& delta : *deltas) {
            d.deltaArtifacts.append(readDelta(delta));
        }
    }
    // The signature may be left out here; signedSource decides whether that is acceptable. One
    // that is present must have algorithm, publicKeyId and value, while a missing manifest is read
    // as empty for signedSource to judge.
    if (const Json* sig = optionalObject(json, "signature", rule(QStringLiteral("signature must be an object.")))) {
        ReleaseSignature s;
        s.algorithm =
            requiredString(*sig, "algorithm", rule(QStringLiteral("signature.algorithm must be a non-empty string.")));
        s.publicKeyId = requiredString(*sig, "publicKeyId",
                                       rule(QStringLiteral("signature.publicKeyId must be a non-empty string.")));
        s.value = requiredString(*sig, "value", rule(QStringLiteral("signature.value must be a non-empty string.")));
        s.manifest =
            optionalString(*sig, "manifest", QString(), rule(QStringLiteral("signature.manifest must be a string.")));
        d.signature = s;
    }
    d.minimumUpdaterVersion = optionalString(json, "minimumUpdaterVersion", QString(),
                                             rule(QStringLiteral("minimumUpdaterVersion must be a string.")));
    const QString generatedMessage = rule(QStringLiteral("generatedAt must be an ISO-8601 string."));
    const QString generated =
        optionalString(json, "generatedAt", QStringLiteral("1970-01-01T00:00:00Z"), generatedMessage);
    d.generatedAt = isoDateTime(generated);
    // An absent field has already become the start of 1970, so an invalid date here means that the
    // text was present but could not be read as a date-time.
    if (!d.generatedAt.isValid()) {
        fail(generatedMessage);
    }
    return d;
}

// The fields are compared in a fixed order and the lambda throws, so only the first difference is
// reported.
void ReleaseDescriptor::checkMatches(const ReleaseIndexItem& item) const {
    const auto mismatch = [](const char* key, const QString& expected, const QString& actual) {
        fail(QStringLiteral("release.json %1 does not match app-archive.json: expected %2, got %3.")
                 .arg(QLatin1String(key), expected, actual));
    };
    if (version != item.version) {
        mismatch("version", item.version, version);
    }
    // Optionals are equal when both are empty or both hold the same number. An item with build 42
    // and a descriptor without one therefore throws, with "expected 42, got none" in the message.
    if (buildNumber != item.buildNumber) {
        mismatch("buildNumber", buildText(item.buildNumber), buildText(buildNumber));
    }
    if (platform != item.platform) {
        mismatch("platform", item.platform, platform);
    }
    if (channel != item.channel) {
        mismatch("channel", item.channel, channel);
    }
}

} // namespace pewmark
