// A release descriptor as any bytes. Reading either succeeds or throws UpdateException; an accepted
// descriptor must agree with an index item naming its own version, build, platform and channel.
#include "update/release_descriptor.h"
#include "update/update_exception.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

using namespace pewmark;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray document(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    std::optional<ReleaseDescriptor> descriptor;
    try {
        descriptor.emplace(ReleaseDescriptor::fromJson(document));
    } catch (const UpdateException&) {
        return 0;
    }
    ReleaseIndexItem item;
    item.version = descriptor->version;
    item.buildNumber = descriptor->buildNumber;
    item.platform = descriptor->platform;
    item.channel = descriptor->channel;
    try {
        descriptor->checkMatches(item);
    } catch (const UpdateException& e) {
        std::fprintf(stderr, "descriptor disagrees with itself: %s\n", e.what());
        std::abort();
    }
    return 0;
}
