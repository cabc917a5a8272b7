/*
 * Checks how attendance records become text, painted rows, photos and page requests. In the list
 * tests a record goes into AttendanceRecordsModel, QListView shows it through AttendanceTile as
 * its delegate, and clicks on the viewport come back through the tile to the delete callback. The
 * model test instead wires an AttendanceListing to the model by signals and compares both after
 * each step. The photo tests share the process-wide NetworkImageLoader, so they compare request
 * counts before and after rather than absolute numbers. The last tests drive PaginationMixin
 * through a real scroll bar, whose range must be laid out before its positions mean anything.
 */
#include "attendance_views_fixtures.h"

#include "platform/clock.h"
#include "state/attendance_listing.h"
#include "support/scoped_time_zone.h"
#include "support/scripted_server.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/attendance_format.h"
#include "widgets/attendance_records_model.h"
#include "widgets/attendance_tile.h"
#include "widgets/network_image_loader.h"
#include "widgets/pagination_mixin.h"
#include "widgets/person_photo.h"

#include <QBuffer>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>
#include <QToolTip>
#include <functional>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::viewsPerson;
using test::viewsRecord;

// The expected texts are the UTC instant plus eight hours: 23:30 on Dec 31 becomes 7:30 on Jan 1
// of the next year, and 17:59 on Feb 28, 2024 lands on the leap day. Seconds are dropped, not
// rounded, so 17:59:59.999999 still prints 1:59.
TEST(AttendanceFormatTest, TimesShowInUtcPlusEightWhateverTheLocalZone) {
    const struct {
        DateTime time;
        const char* expected;
    } cases[] = {
        {DateTime::utc(2024, 12, 31, 23, 30), "Jan 1, 2025 at 7:30 AM"}, // crosses the year
        {DateTime::utc(2024, 3, 10, 1, 5), "Mar 10, 2024 at 9:05 AM"},
        {DateTime::utc(2024, 6, 1, 4, 0), "Jun 1, 2024 at 12:00 PM"},  // noon
        {DateTime::utc(2024, 6, 1, 16, 9), "Jun 2, 2024 at 12:09 AM"}, // midnight
        {DateTime::utc(2024, 6, 1, 5, 0), "Jun 1, 2024 at 1:00 PM"},
        {DateTime::utc(2024, 2, 28, 17, 59, 59, 999'999), "Feb 29, 2024 at 1:59 AM"},
    };
    // The same instants held in local time of far-away zones print the same.
    for (const char* zone : {"UTC0", "EST5", "ACS-9:30"}) {
        // These are POSIX zone strings, where the sign counts west of Greenwich: EST5 is five
        // hours behind UTC and ACS-9:30 is nine and a half ahead. The zone is scoped to one pass
        // of the loop, and toLocal has to be called inside it.
        test::ScopedTimeZone tz(zone);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(zone) + " " + c.expected);
            EXPECT_EQ(AttendanceFormat::formatTime(c.time).toStdString(), c.expected);
            EXPECT_EQ(AttendanceFormat::formatTime(c.time.toLocal()).toStdString(), c.expected);
        }
    }
}

// Matching ignores case, so NFC_CARD and nfc_card share a label. No method, an empty one and an
// unlisted one such as qr_code all end at the same Unknown label instead of showing the raw code.
TEST(AttendanceFormatTest, CheckInMethodsAreComparedInLowerCase) {
    const struct {
        std::optional<QString> method;
        const char* label;
    } cases[] = {
        {std::nullopt, "❓ Unknown"},
        {QStringLiteral("manual"), "✋ Manual"},
        {QStringLiteral("nfc_card"), "🎫 NFC Card"},
        {QStringLiteral("NFC_CARD"), "🎫 NFC Card"},
        {QStringLiteral("Mobile_App"), "📱 Mobile App"},
        {QStringLiteral("qr_code"), "❓ Unknown"},
        {QString(), "❓ Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AttendanceFormat::formatCheckInMethod(c.method).toStdString(), c.label);
    }
}

TEST(AttendanceFormatTest, DisplayNameAndHomeChurchFallBack) {
    EXPECT_EQ(AttendanceFormat::displayName(viewsPerson(1, QStringLiteral("陳大文"), QStringLiteral("David"))),
              QStringLiteral("陳大文"));
    EXPECT_EQ(AttendanceFormat::displayName(viewsPerson(1, std::nullopt, QStringLiteral("David"))),
              QStringLiteral("David"));
    // Empty names count as missing, just like absent ones. Without that rule a person with two
    // empty strings would get a blank row.
    EXPECT_EQ(AttendanceFormat::displayName(viewsPerson(1, QString(), QString())), QStringLiteral("Unknown"));

    const DateTime t = DateTime::utc(2025, 3, 9, 2, 0);
    EXPECT_EQ(AttendanceFormat::homeCongregation(viewsRecord(1, viewsPerson(1, QStringLiteral("A")), t)),
              QStringLiteral("Grace Church"));
    // The church comes from the person, not from the place of the check-in: the record is
    // otherwise like the one above, and only the person's church differs.
    EXPECT_EQ(AttendanceFormat::homeCongregation(viewsRecord(
                  1, viewsPerson(1, QStringLiteral("A"), std::nullopt, std::nullopt, &test::kOtherChurch), t)),
              QStringLiteral("Hope Church"));
}

// The records list as the panel builds it: the model, the painted rows, the view.
struct TileList {
    // The callback is moved into the tile, which calls it with the record of the clicked row. It
    // may be empty as long as the test clicks no delete button.
    explicit TileList(std::function<void(const AttendanceRecord&)> onDelete, bool compact = false)
        : tile(std::move(onDelete)) {
        tile.setCompact(compact);
        // QListView takes ownership of neither its delegate nor its model, so both have to outlive
        // the view.
        view.setItemDelegate(&tile);
        view.setModel(&model);
        view.setMouseTracking(true);
        // A fixed size keeps the row width, and with it the button's position, the same from run
        // to run.
        view.resize(800, 400);
        view.show();
    }
    QRect rowRect(int row) const { return view.visualRect(model.index(row)); }
    // The button is no widget of its own. Its place is worked out from the row's rectangle, so the
    // row must be laid out before this is called.
    QRect buttonOf(int row) const { return tile.geometry(rowRect(row)).deleteButton; }
    // Pixels of the button drawn in `colour` (or close to it).
    int pixelsOf(int row, QColor colour) {
        // The shot is taken of the viewport because the row rectangles are in viewport
        // coordinates, not in those of the view with its frame.
        const QImage shot = view.viewport()->grab().toImage();
        const QRect button = buttonOf(row);
        int count = 0;
        for (int y = button.top(); y <= button.bottom(); ++y) {
            for (int x = button.left(); x <= button.right(); ++x) {
                // The grab is in device pixels while the button is in logical ones. At a ratio of
                // 2, logical column 10 is read from image column 20.
                const QColor pixel = shot.pixelColor(x * shot.devicePixelRatio(), y * shot.devicePixelRatio());
                // The differences of the three channels are summed to let smoothed edges count. A
                // pixel off by 9 in each channel totals 27 and counts; one off by 10 in each
                // totals 30 and does not.
                if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                        std::abs(pixel.blue() - colour.blue()) <
                    30) {
                    ++count;
                }
            }
        }
        return count;
    }

    // The order of these members matters: they are destroyed from the last to the first, so the
    // view goes while the model and the delegate it points to still exist.
    AttendanceRecordsModel model;
    AttendanceTile tile;
    QListView view;
};

// A negative id marks a record still waiting in the queue, a positive one a record the server
// knows. Of the four combinations only the queued record while online has a dead button.
TEST(AttendanceTileTest, DeleteButtonOfAQueuedRecordWorksOnlyOffline) {
    AppTheme::lightTheme().apply(*qApp);
    const struct {
        std::int64_t id;
        bool offline;
        bool active;
    } cases[] = {{-5, false, false}, {-5, true, true}, {12, false, true}, {12, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("id %1 offline %2").arg(c.id).arg(c.offline).toStdString());
        // Declared before the list because the callback keeps a reference to it.
        std::vector<std::int64_t> deleted;
        TileList list([&deleted](const AttendanceRecord& record) { deleted.push_back(record.id()); });
        list.model.setRecords(
            {viewsRecord(c.id, viewsPerson(1, QStringLiteral("陳大文")), DateTime::utc(2025, 3, 9, 2, 0))});
        list.model.setOffline(c.offline);
        // Lets the view lay out and paint the new row. The button's rectangle is read from that
        // layout.
        QCoreApplication::processEvents();
        // Red when it works, grey when it does not: what the usher sees before clicking.
        EXPECT_EQ(list.pixelsOf(0, QColor(AppTheme::kErrorRed)) > 20, c.active);
        // Both colours are checked in each case, so a button drawn in neither colour, or partly in
        // both, fails. The 20 pixel floor keeps a few stray pixels from counting as a drawn icon.
        EXPECT_EQ(list.pixelsOf(0, QColor(AppTheme::kHintGrey)) > 20, !c.active);

        QHelpEvent tip(QEvent::ToolTip, list.buttonOf(0).center(),
                       list.view.viewport()->mapToGlobal(list.buttonOf(0).center()));
        // The help event is sent straight to the viewport, which spares the test the hover delay.
        // The tip is expected for a dead button as well as for a working one.
        QCoreApplication::sendEvent(list.view.viewport(), &tip);
        EXPECT_EQ(QToolTip::text(), QStringLiteral("Delete"));
        // Tooltips belong to the whole application, so this one is dismissed before the next case
        // asks for its own.
        QToolTip::hideText();

        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, list.buttonOf(0).center());
        EXPECT_EQ(deleted, c.active ? std::vector<std::int64_t>{c.id} : std::vector<std::int64_t>{});
        // A click on the row beside the button deletes nothing.
        QTest::mouseClick(list.view.viewport(), Qt::LeftButton, {}, list.rowRect(0).center() - QPoint(200, 0));
        // The size is compared with the count after the first click, so a working case must stay
        // at one deletion and a dead one at none.
        EXPECT_EQ(deleted.size(), c.active ? 1U : 0U);
    }
}

// The records list follows the listing by its row signals alone, as the history panel wires it;
// after every step its rows must be the listing's merged records, in the listing's order.
TEST(AttendanceRecordsModelTest, RowChangesKeepTheRowsTheListingsMergedRecords) {
    // The clock stands still at a set time, which makes the offsets in seconds below exact and
    // lets two records share the very same second.
    ManualClock clock{DateTime::local(2025, 3, 9, 10, 0)};
    AttendanceListing listing(clock);
    AttendanceRecordsModel model;
    // Counted from before the first page arrives, so filling the empty model has to work by
    // inserting rows too.
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&listing, &AttendanceListing::listingReplaced, [&] { model.setRecords(listing.allAttendance()); });
    QObject::connect(&listing, &AttendanceListing::recordQueued,
                     [&](const AttendanceRecord& record) { model.insertRecord(record); });
    // The signal carries the positive row id of the queue, while the model shows that row under
    // the negated id. Confirming 1 with record 601 therefore replaces the row with id -1.
    QObject::connect(&listing, &AttendanceListing::recordSynced,
                     [&](std::int64_t rowId, const AttendanceRecord& record) { model.replaceRecord(-rowId, record); });
    QObject::connect(&listing, &AttendanceListing::recordRemoved, [&](std::int64_t id) { model.removeRecord(id); });
    // A batch is inserted one record at a time and the model finds the place of each, so the batch
    // needs no position of its own.
    QObject::connect(&listing, &AttendanceListing::recordsAdded, [&](const QList<AttendanceRecord>& records) {
        for (const AttendanceRecord& record : records) {
            model.insertRecord(record);
        }
    });
    const DateTime t = clock.now();
    // A positive offset is earlier than t and a negative one later: at(-3, -30) is queued record
    // -3, scanned 30 seconds after t. The id also goes into the name, which the search step relies
    // on.
    const auto at = [&](std::int64_t id, int secondsBefore) {
        return viewsRecord(id, viewsPerson(id, QStringLiteral("會友%1").arg(id)), t.addSeconds(-secondsBefore));
    };
    const struct {
        const char* step;
        std::function<void()> change;
    } steps[] = {
        {"the first page",
         [&] {
             listing.setFetchedAttendance({at(501, 0), at(502, 60), at(503, 120)});
         }},
        {"a scan at the same second as a fetched record", [&] { listing.queue(at(-1, 0)); }},
        {"a record tab scan stamped earlier", [&] { listing.queue(at(-2, 90)); }},
        {"a scan newer than all", [&] { listing.queue(at(-3, -30)); }},
        {"the first scan confirmed", [&] { listing.confirm(1, at(601, 0)); }},
        {"a confirmation another door's read listed first",
         [&] {
             // Record 602 is already among the rows when scan 2 is confirmed as 602. Replacing row
             // -2 blindly would then show the same id twice.
             listing.mergeNewest({at(602, 90), at(501, 0), at(502, 60), at(503, 120)}, {at(602, 90)});
             listing.confirm(2, at(602, 90));
         }},
        {"a confirmation that moves its time", [&] { listing.confirm(3, at(603, -45)); }},
        {"a deletion", [&] { listing.remove(502); }},
        {"a next page",
         [&] {
             // The page starts with 503, which the list already holds, so an overlap between pages
             // must not add a second row.
             listing.appendPage({at(503, 120), at(504, 180), at(505, 240)});
         }},
        {"a search", [&] { listing.setAttendanceSearchQuery(QStringLiteral("會友50")); }},
    };
    // The steps build on each other and cannot be reordered: the confirmations need the scans
    // queued before them, and the deletion needs the first page.
    for (const auto& step : steps) {
        step.change();
        listing.publish();
        QList<std::int64_t> shown;
        for (int row = 0; row < model.rowCount(); ++row) {
            shown << model.record(row).id();
        }
        QList<std::int64_t> merged;
        for (const AttendanceRecord& record : listing.allAttendance()) {
            merged << record.id();
        }
        // Ids are compared in order, so a missing, doubled or misplaced row fails, and the step's
        // text tells which change caused it.
        EXPECT_EQ(shown, merged) << step.step;
    }
    // Only a whole listing with nothing in common is taken by a reset; every other step changed rows.
    EXPECT_EQ(resets, 0);
}

TEST(AttendanceTileTest, ShowsNameChurchVisitingMethodAndTime) {
    AppTheme::lightTheme().apply(*qApp);
    const AttendanceRecord visitor =
        viewsRecord(3, viewsPerson(3, QStringLiteral("李小明"), std::nullopt, std::nullopt, &test::kOtherChurch),
                    DateTime::utc(2024, 12, 31, 23, 30), QStringLiteral("MANUAL"));
    TileList list({}, true);
    // The tile is asked directly with a hand-made row 800 pixels wide, so no model or painting is
    // involved in the texts.
    const QRect row(0, 0, 800, list.tile.rowHeight());
    const AttendanceTile::Texts texts = list.tile.texts(visitor, row);
    EXPECT_EQ(texts.name, QStringList{QStringLiteral("李小明")});
    EXPECT_EQ(texts.method, QStringLiteral("✋ Manual"));
    // The time may be broken over lines to fit its column; joining them with spaces makes the
    // check independent of where it breaks.
    EXPECT_EQ(texts.time.join(QLatin1Char(' ')), QStringLiteral("Jan 1, 2025 at 7:30 AM"));
    // The person's own church is Hope, yet the row names Grace, the church where the check-in took
    // place. Only the start is compared, so the end of the text may be cut to fit.
    EXPECT_TRUE(texts.visiting.startsWith(QStringLiteral("visiting · Grace")));
    EXPECT_EQ(list.tile.geometry(row).photo.width(), 56) << "compact photo";

    TileList wide({});
    const AttendanceTile::Texts member =
        wide.tile.texts(viewsRecord(4, viewsPerson(4, QStringLiteral("王")), DateTime::utc(2025, 1, 1)), row);
    // This person's home is the church of the record, so there is no visit to mention.
    EXPECT_TRUE(member.visiting.isEmpty());
    EXPECT_EQ(wide.tile.geometry(row).photo.width(), 72);
    // A name too long for its column takes two lines and is cut on the second, never a third.
    const AttendanceTile::Texts longName =
        wide.tile.texts(viewsRecord(5,
                                    viewsPerson(5, std::nullopt,
                                                QStringLiteral("Bartholomew Alexander Montgomery-Fitzwilliam "
                                                               "the Third of Upper Wallop")),
                                    DateTime::utc(2025, 1, 1)),
                        row);
    // Asserted rather than expected, because last() on an empty list would be invalid.
    ASSERT_EQ(longName.name.size(), 2);
    EXPECT_TRUE(longName.name.last().endsWith(QStringLiteral("…")));
    // The sum is 96 pixels. A lower row would cut into the 72 pixel photo of the wide layout or
    // its spacing.
    EXPECT_GE(wide.tile.rowHeight(), 72 + 16 + 8) << "room for the photo and its padding";
}

// Encodes a plain blue picture of 200 by 100 pixels in memory. It is larger than the photo views,
// and one flat colour lets a single pixel show that it was drawn.
QByteArray pngBytes() {
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TEST(PersonPhotoTest, EmptyAddressDrawsTheFallbackWithoutARequest) {
    // The loader lives as long as the process and other tests may have used it, so only the
    // difference in its count says anything.
    const int before = NetworkImageLoader::instance().requestCount();
    PersonPhoto photo({.size = 48, .showLoadingIndicator = true});
    photo.setPhotoUrl(QString());
    EXPECT_EQ(photo.shown(), PersonPhoto::Shown::fallback);
    EXPECT_FALSE(photo.isSpinnerVisible());
    // No address at all must behave like an empty one; the count below covers both calls.
    photo.setPhotoUrl(std::nullopt);
    EXPECT_EQ(NetworkImageLoader::instance().requestCount(), before);
}

TEST(PersonPhotoTest, LoadsOnceFallsBackOnFailureAndRefusesLocalFiles) {
    test::ScriptedServer server;
    const std::string png = pngBytes().toStdString();
    server.script("GET", "/face.png", {{.status = 200, .body = png, .contentType = "image/png"}});
    server.script("GET", "/broken.png", {{.status = 404, .body = "gone", .contentType = "text/plain"}});
    // The reply claims to be a PNG but its body is not one, so this failure comes from decoding
    // and not from the status as with broken.png.
    server.script("GET", "/text.png", {{.status = 200, .body = "not a picture", .contentType = "image/png"}});
    const QString base = server.baseUrl().toString();

    PersonPhoto face({.size = 48, .showLoadingIndicator = true});
    face.show();
    face.setPhotoUrl(base + QStringLiteral("/face.png"));
    // No event has been processed since the address was set, so the reply cannot have been handled
    // yet and the loading state is certain.
    EXPECT_EQ(face.shown(), PersonPhoto::Shown::loading);
    EXPECT_TRUE(face.isSpinnerVisible());
    ASSERT_TRUE(test::waitUntil([&] { return face.shown() == PersonPhoto::Shown::photo; }));
    EXPECT_FALSE(face.isSpinnerVisible());
    // Larger than the circle: shrunk into it.
    const QImage drawn = face.grab().toImage();
    // The centre is read because it is inside the circle; the corners lie outside it.
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2), QColor(Qt::blue));

    // A second view of the same face needs no second download.
    PersonPhoto again({.size = 30});
    again.setPhotoUrl(base + QStringLiteral("/face.png"));
    // There is no wait here: the picture must be there as soon as the address is set, even though
    // this view has another size.
    EXPECT_EQ(again.shown(), PersonPhoto::Shown::photo);
    EXPECT_EQ(server.requestsTo("GET", "/face.png").size(), 1U);

    for (const char* path : {"/broken.png", "/text.png"}) {
        SCOPED_TRACE(path);
        PersonPhoto broken({.size = 120, .showLoadingIndicator = true});
        broken.setPhotoUrl(base + QString::fromLatin1(path));
        // Waits for the end of loading, not for the fallback, so a wrong outcome is reported by
        // the next check instead of as a timeout.
        ASSERT_TRUE(test::waitUntil([&] { return broken.shown() != PersonPhoto::Shown::loading; }));
        EXPECT_EQ(broken.shown(), PersonPhoto::Shown::fallback);
        EXPECT_FALSE(broken.isSpinnerVisible()) << "the icon, not a spinner, after a failure";
    }

    const int before = NetworkImageLoader::instance().requestCount();
    PersonPhoto local({.size = 48});
    local.setPhotoUrl(QStringLiteral("file:///etc/hostname"));
    EXPECT_EQ(local.shown(), PersonPhoto::Shown::fallback);
    // The local address must be turned down before it reaches the loader, so the count stays where
    // it was.
    EXPECT_EQ(NetworkImageLoader::instance().requestCount(), before);
}

// The zone is the last 200 pixels of the scroll range, with its border included. One request is
// made on entering it, and the next only after the position has left it and come back.
TEST(PaginationMixinTest, AsksOncePerEntryIntoTheBottomZone) {
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(200, 2000);
    // The scroll area takes ownership of the content, which is why it is created with new and not
    // deleted here.
    area.setWidget(content);
    area.resize(220, 300);
    area.show();
    QCoreApplication::processEvents();
    int loads = 0;
    PaginationMixin pagination([&loads] { ++loads; });
    QScrollBar* bar = area.verticalScrollBar();
    pagination.initPagination(bar);
    const int max = bar->maximum();
    // The range has to be far longer than the zone, or the walk would start inside it and never
    // enter.
    ASSERT_GT(max, 1000);

    // Steps of 7 put some 28 positions inside the zone, each a change of value, and together they
    // may cause one request.
    for (int v = 0; v <= max; v += 7) { // slowly through the whole list
        bar->setValue(v);
    }
    bar->setValue(max);
    EXPECT_EQ(loads, 1);
    bar->setValue(max - 150); // still inside the zone
    bar->setValue(max);
    EXPECT_EQ(loads, 1);
    // One pixel either side of the border: 201 from the end is outside and arms the next request,
    // 200 is inside and makes it.
    bar->setValue(max - 201); // out of it and back
    bar->setValue(max - 200);
    EXPECT_EQ(loads, 2);
    EXPECT_TRUE(pagination.loadMoreTriggered());
}

// With content of 100 pixels in an area of 300 the range is empty, so position 0 is also the
// maximum. Being at the end must not count as reaching it when there is nothing to scroll.
TEST(PaginationMixinTest, AShortListNeverAsks) {
    QScrollArea area;
    auto* content = new QWidget;
    content->setFixedSize(200, 100);
    area.setWidget(content);
    area.resize(220, 300);
    area.show();
    int loads = 0;
    PaginationMixin pagination([&loads] { ++loads; });
    pagination.initPagination(area.verticalScrollBar());
    QCoreApplication::processEvents(); // the area's layout, which sets the scroll range
    EXPECT_EQ(loads, 0);
}

} // namespace
} // namespace pewmark
