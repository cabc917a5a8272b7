// Person photos come through the same HTTP client as every portal request: a picture whose
// transfer broke off is a failed one, never half a face.

#include "support/scripted_server.h"
#include "support/wait.h"
#include "widgets/network_image_loader.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTemporaryDir>

#include <memory>

namespace pewmark {
namespace {

using test::ScriptedServer;
using test::waitUntil;

// Encodes a real picture in memory, so the whole case has bytes that an image decoder accepts.
std::string jpeg() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG");
    return bytes.toStdString();
}

TEST(NetworkImageLoader, OnlyAWholeImageIsLoaded) {
    const std::string picture = jpeg();
    ScriptedServer server;
    server.setHandler([picture](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/whole.jpg") {
            res.status = 200;
            res.set_content(picture, "image/jpeg");
        } else if (req.path == "/broken.jpg") {
            // The status line and half the picture, then the connection goes.
            res.status = 200;
            // The full size is announced as the content length although only half is ever written,
            // which lets the client tell that the body is short.
            res.set_content_provider(picture.size(), "image/jpeg",
                                     [picture](size_t offset, size_t, httplib::DataSink& sink) {
                                         // The first call, at offset 0, writes half; for 1000
                                         // bytes the next call comes at offset 500 and returns
                                         // false, which makes httplib give up the response.
                                         return offset == 0 && sink.write(picture.data(), picture.size() / 2);
                                     });
        } else {
            res.status = 404;
        }
    });
    // Declared before the loader so that the directory outlives it; being new, it holds no picture
    // from an earlier run.
    QTemporaryDir cache;
    NetworkImageLoader loader(cache.path());
    const struct {
        const char* path;
        NetworkImageLoader::State expected;
    } cases[] = {
        {"/whole.jpg", NetworkImageLoader::State::loaded},
        {"/broken.jpg", NetworkImageLoader::State::failed},
        {"/missing.jpg", NetworkImageLoader::State::failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const QString url = server.baseUrl().toString() + QString::fromLatin1(c.path);
        EXPECT_EQ(loader.request(url), NetworkImageLoader::State::loading);
        // Asking again is also how the state is polled, so each URL is requested at least three
        // times.
        ASSERT_TRUE(waitUntil([&] { return loader.request(url) != NetworkImageLoader::State::loading; }));
        QImage image;
        EXPECT_EQ(loader.request(url, &image), c.expected);
        EXPECT_EQ(image.isNull(), c.expected != NetworkImageLoader::State::loaded);
    }
    // One per URL: neither the polling nor asking again after a failure may count as another
    // request.
    EXPECT_EQ(loader.requestCount(), 3);
}

} // namespace
} // namespace pewmark
