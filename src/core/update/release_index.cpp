/*
 * Turns the bytes of a release index into a ReleaseIndex, checking types and ranges as it reads.
 * ReleaseIndex::fromJson() settles the schema version first, then hands the support policy and the
 * entries of the item list to the helpers above it. The helpers catch nothing, so one bad item
 * rejects the whole index and the caller gets no partial list.
 */
#include "update/release_index.h"

#include "update/json_reader.h"

namespace pewmark {

using namespace feed;

namespace {

SupportPolicy readSupportPolicy(const Json& json) {
    SupportPolicy policy;
    policy.minimumSupportedVersion =
        requiredString(json, "minimumSupportedVersion",
                       QStringLiteral("supportPolicy.minimumSupportedVersion must be a non-empty string."));
    // Serves two failures: the field being absent or empty, and text that isoDateTime() cannot
    // turn into a valid date.
    const QString enforcedMessage = QStringLiteral("supportPolicy.enforcedAfter must be a non-empty ISO-8601 string.");
    policy.enforcedAfter = isoDateTime(requiredString(json, "enforcedAfter", enforcedMessage));
    if (!policy.enforcedAfter.isValid()) {
        fail(enforcedMessage);
    }
    return policy;
}

ReleaseRollout readRollout(const Json& json) {
    ReleaseRollout rollout;
    const QString percentageMessage = QStringLiteral("Release rollout percentage must be an integer from 0 to 100.");
    const auto percentage = optionalInteger(json, "percentage", percentageMessage);
    // The percentage is read as optional but demanded here, so the struct's default of 100 never
    // stands in for a missing one. 0 and 100 pass, -1 and 101 fail, and the range check makes the
    // narrowing to int below exact.
    if (!percentage || *percentage < 0 || *percentage > 100) {
        fail(percentageMessage);
    }
    rollout.percentage = static_cast<int>(*percentage);
    rollout.salt = requiredString(json, "salt", QStringLiteral("Release rollout salt must be a non-empty string."));
    return rollout;
}

ReleaseIndexItem readItem(const Json& json) {
    if (!json.is_object()) {
        fail(QStringLiteral("Release index items must be objects."));
    }
    ReleaseIndexItem item;
    item.release =
        requiredString(json, "release", QStringLiteral("Release index schema v3 items must include release."));
    item.version =
        optionalString(json, "version", QString(), QStringLiteral("Release index item version must be a string."));
    const QString buildMessage = QStringLiteral("Release index item buildNumber must be an integer of zero or more.");
    item.buildNumber = optionalCount(json, "buildNumber", buildMessage);
    // Tests presence, not value, so a buildNumber of 0 is kept. With only shortVersion 42 the
    // build is 42; with buildNumber 57 beside it the build is 57 and shortVersion is not looked
    // at.
    if (!item.buildNumber) {
        item.buildNumber =
            optionalCount(json, "shortVersion",
                          QStringLiteral("Release index item shortVersion must be an integer of zero or more."));
    }
    item.platform =
        optionalString(json, "platform", QString(), QStringLiteral("Release index item platform must be a string."));
    item.channel = optionalString(json, "channel", QStringLiteral("stable"),
                                  QStringLiteral("Release index item channel must be a string."));
    item.mandatory =
        optionalBool(json, "mandatory", false, QStringLiteral("Release index item mandatory must be a boolean."));
    // The mere presence of this section makes UpdateController::decide() ask for a fresh install,
    // so it stays unset when the item has none.
    if (const Json* fresh = optionalObject(json, "freshInstall",
                                           QStringLiteral("Release index item freshInstall must be an object."))) {
        FreshInstall f;
        f.downloadUrl =
            requiredString(*fresh, "downloadUrl",
                           QStringLiteral("Release index freshInstall.downloadUrl must be a non-empty string."));
        f.message = optionalString(*fresh, "message", QString(),
                                   QStringLiteral("Release index freshInstall.message must be a string."));
        item.freshInstall = f;
    }
    if (const Json* rollout = optionalObject(json, "rollout", QStringLiteral("Release rollout must be an object."))) {
        item.rollout = readRollout(*rollout);
    }
    return item;
}

} // namespace

ReleaseIndex ReleaseIndex::fromJson(const QByteArray& document) {
    const Json json = parseObject(document, QStringLiteral("Release index must be a JSON object."));
    ReleaseIndex index;
    const Json* schema = find(json, "schemaVersion");
    // Checked before the other fields, because they are read by the rules of this one schema. The
    // value must be a JSON integer: 3 passes, while 2, 4 and the string "3" fail.
    if (!schema || !schema->is_number_integer() || schema->get<std::int64_t>() != 3) {
        fail(QStringLiteral("Release index must include schemaVersion 3."));
    }
    index.schemaVersion = 3;
    index.appName =
        optionalString(json, "appName", QString(), QStringLiteral("Release index appName must be a string."));
    if (const Json* policy =
            optionalObject(json, "supportPolicy", QStringLiteral("Release index supportPolicy must be an object."))) {
        index.supportPolicy = readSupportPolicy(*policy);
    }
    // A missing list gives an index without items, while a value of another type is an error.
    // Items keep the order of the document.
    if (const Json* items = find(json, "items")) {
        if (!items->is_array()) {
            fail(QStringLiteral("Release index items must be an array."));
        }
        for (const Json& item : *items) {
            index.items.append(readItem(item));
        }
    }
    return index;
}

} // namespace pewmark
