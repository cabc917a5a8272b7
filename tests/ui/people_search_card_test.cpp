// The people search's result list, over a real store and the offline directory's real search.
#include "attendance_views_fixtures.h"

#include "screens/attendance_tab.h"
#include "support/app_state_harness.h"
#include "support/wait.h"
#include "theme/app_theme.h"
#include "widgets/people_search_card.h"
#include "widgets/people_search_delegate.h"
#include "widgets/people_search_model.h"

#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace pewmark {
namespace {

using test::await;

// Builds one row for the people store. A null pointer becomes an absent field, while an empty
// string stays a present but empty one: person 2 has no phone at all, person 4 has the phone "".
// Both must give a blank detail line.
CachedPeopleCompanion cachedPerson(std::int64_t id, const char* chinese, const char* english, const char* hp,
                                   const char* card) {
    // The literals hold Chinese text, so they are read as UTF-8.
    const auto text = [](const char* s) { return s ? std::optional<QString>(QString::fromUtf8(s)) : std::nullopt; };
    return CachedPeopleCompanion{
        .id = id, .chineseName = text(chinese), .englishName = text(english), .hp = text(hp), .nfcNumber = text(card)};
}

class PeopleSearchCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        AppTheme::lightTheme().apply(*qApp);
        h.state().selection().choose(test::kViewsChurch, test::kViewsService);
        h.state().notify();
        await(h.database().cachePeople({
            cachedPerson(1, "徐傑", "Daniel Tsui", "91234567", "CARD0001"),
            cachedPerson(2, "楊詩國", "Daniel Yeung", nullptr, "CARD0002"),
            cachedPerson(3, "陳大文", nullptr, "98765432", "CARD0003"),
            cachedPerson(4, nullptr, "Danielle Ho", "", "CARD0004"),
        }));
    }

    // A card as the scanner tab makes it, shown, its search typed and its hits listed.
    std::unique_ptr<PeopleSearchCard> searchFor(const QString& query, qsizetype expectedHits) {
        // The one-millisecond debounce lets a search start almost as soon as the typing stops.
        auto card = std::make_unique<PeopleSearchCard>(
            h.state(), PeopleSearchCard::Options{.searchDebounce = std::chrono::milliseconds(1)},
            [this](const Person& person) {
                // The id is noted before the submission starts, so a test can check it right after
                // the click. The submission's own result is not awaited here; the click test polls
                // the store for it.
                checkedIn << person.id();
                auto submit = h.state().submitManualAttendance(person);
            });
        // As the tabs do: the card follows every notification of the hub.
        QObject::connect(&h.state(), &AppState::changed, card.get(), &PeopleSearchCard::refresh);
        card->resize(480, 400);
        card->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(card.get()));
        // Keys arrive one by one, so searches for shorter prefixes may run first. "Danie" finds
        // the same three people as "Daniel", which is why the wait below compares the model's
        // query as well as the row count.
        QTest::keyClicks(card->searchField(), query);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. After a timeout the card is still returned and the test goes on with whatever it
        // lists.
        EXPECT_TRUE(test::waitUntil([&] {
            return !h.state().isSearching() && card->resultsModel()->rowCount() == expectedHits &&
                   card->resultsModel()->query() == query;
        })) << query.toStdString();
        return card;
    }

    // The rows' texts, one a line, so that a failure prints them readably.
    std::string rowTexts(const PeopleSearchCard& card, int role) const {
        // Rows are joined in list order, so a comparison also checks the order. A blank text keeps
        // its line: the details for "Daniel" become "91234567" followed by two empty lines.
        QStringList texts;
        const PeopleSearchModel* model = card.resultsModel();
        for (int row = 0; row < model->rowCount(); ++row) {
            texts << model->index(row).data(role).toString();
        }
        return texts.join(QLatin1Char('\n')).toStdString();
    }

    // Tests hold their card in a local variable, so it is destroyed before these members, which it
    // and its callback refer to.
    test::AppStateHarness h;
    QList<std::int64_t> checkedIn;
};

// Taken together, the expected rows say that a phone is listed whenever the person has one, even
// if only the name matched, while the card number joins it only when the query matched the card.
TEST_F(PeopleSearchCardTest, RowsShowBothNamesAndThePhoneOrCardThatMatched) {
    const struct {
        const char* query;
        QStringList names;
        QStringList details;
    } cases[] = {
        {"Daniel", {"徐傑 · Daniel Tsui", "楊詩國 · Daniel Yeung", "Danielle Ho"}, {"91234567", "", ""}},
        {"daniel y", {"楊詩國 · Daniel Yeung"}, {""}},
        {"9876", {"陳大文"}, {"98765432"}},
        {"card0002", {"楊詩國 · Daniel Yeung"}, {"Card CARD0002"}},
        {"CARD000_", // the wildcard the offline search knows
         {"徐傑 · Daniel Tsui", "楊詩國 · Daniel Yeung", "陳大文", "Danielle Ho"},
         {"91234567 · Card CARD0001", "Card CARD0002", "98765432 · Card CARD0003", "Card CARD0004"}},
    };
    for (const auto& c : cases) {
        const QString query = QString::fromUtf8(c.query);
        SCOPED_TRACE(c.query);
        // The number of expected names doubles as the hit count to wait for. The card dies at the
        // end of each pass, so the next query starts in an empty field.
        auto card = searchFor(query, c.names.size());
        EXPECT_EQ(rowTexts(*card, PeopleSearchModel::NameLineRole), c.names.join(QLatin1Char('\n')).toStdString());
        EXPECT_EQ(rowTexts(*card, PeopleSearchModel::DetailRole), c.details.join(QLatin1Char('\n')).toStdString());
    }
}

// What the rows paint, not only what the model says: the name line and the matched card show up
// in the pixels of the list.
TEST_F(PeopleSearchCardTest, PaintedRowsCarryTheTexts) {
    auto card = searchFor(QStringLiteral("card0001"), 1);
    QListView* view = card->resultsView();
    ASSERT_TRUE(view->isVisible());
    // The rectangle is in viewport coordinates, and the image below is grabbed from the viewport
    // too, so both share an origin. Using them together as pixel positions assumes a device pixel
    // ratio of 1.
    const QRect row = view->visualRect(view->model()->index(0, 0));
    EXPECT_EQ(view->height(), row.height()) << "the list is as tall as its one row";
    EXPECT_GE(row.height(), 30 + 12) << "room for the photo and the padding";

    // The texts are painted where the delegate puts them: left of the button, right of the photo.
    const QImage shot = view->viewport()->grab().toImage();
    const QRect button = card->resultsDelegate()->checkInButtonRect(row);
    // Four pixels inside the left edge at mid height lies on the button's fill, not on its label.
    EXPECT_EQ(shot.pixelColor(button.left() + 4, button.center().y()), AppTheme::status(StatusKind::success).main);
    // Both counts go by HSV value, from 0 to 255. Below 90 is dark and between 90 and 200 is grey;
    // the low saturation asked of grey keeps coloured pixels out.
    int darkTextPixels = 0;
    int greyTextPixels = 0;
    for (int y = row.top(); y < row.center().y(); ++y) {
        for (int x = 30 + 12; x < button.left() - 8; ++x) {
            darkTextPixels += shot.pixelColor(x, y).value() < 90 ? 1 : 0;
        }
    }
    // The row is split at its centre, the name above and the detail below. Stopping short of the
    // bottom keeps the separator line out of the grey count.
    for (int y = row.center().y(); y < row.bottom() - 2; ++y) {
        for (int x = 30 + 12; x < button.left() - 8; ++x) {
            const QColor c = shot.pixelColor(x, y);
            greyTextPixels += (c.value() > 90 && c.value() < 200 && c.saturation() < 30) ? 1 : 0;
        }
    }
    EXPECT_GT(darkTextPixels, 40) << "the name line";
    EXPECT_GT(greyTextPixels, 40) << "the detail line";
    // QRect::bottom() is top plus height minus one, so this samples the last pixel line that still
    // belongs to the row.
    EXPECT_EQ(shot.pixelColor(row.center().x(), row.bottom()), QColor(AppTheme::kSoftLineGrey)) << "the row's line";
}

TEST_F(PeopleSearchCardTest, ClickOnAButtonChecksInThatRowsPerson) {
    auto card = searchFor(QStringLiteral("Daniel"), 3);
    QListView* view = card->resultsView();
    const auto buttonOf = [&](int row) {
        return card->resultsDelegate()->checkInButtonRect(view->visualRect(view->model()->index(row, 0)));
    };
    // A click on the row beside the button does nothing.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(60, buttonOf(1).center().y()));
    EXPECT_TRUE(checkedIn.isEmpty());
    EXPECT_EQ(card->searchField()->text(), QStringLiteral("Daniel"));

    // While a submission is in progress the buttons are grey and do nothing.
    h.state().scanDesk().setIsProcessingAttendance(true);
    h.state().notify();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, buttonOf(1).center());
    EXPECT_TRUE(checkedIn.isEmpty());
    EXPECT_EQ(view->viewport()->grab().toImage().pixelColor(buttonOf(1).left() + 4, buttonOf(1).center().y()),
              QColor(AppTheme::kSuccessDisabled));
    h.state().scanDesk().setIsProcessingAttendance(false);
    h.state().notify();

    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, buttonOf(1).center());
    EXPECT_EQ(checkedIn, QList<std::int64_t>{2}) << "楊詩國, the second row";
    EXPECT_TRUE(card->searchField()->text().isEmpty());
    EXPECT_EQ(card->resultsModel()->rowCount(), 0);
    EXPECT_FALSE(view->isVisible());
    ASSERT_TRUE(test::waitUntil([&] { return await(h.database().getPendingRecords()).size() == 1U; }));
    EXPECT_EQ(await(h.database().getPendingRecords()).front().peopleId, std::optional<std::int64_t>(2));
}

// A notification about something else (a scan, a sync) leaves the list as it is: no reset, the
// scroll position kept.
TEST_F(PeopleSearchCardTest, OtherNotificationsKeepTheListAndItsScrollPosition) {
    auto card = searchFor(QStringLiteral("CARD"), 4);
    QListView* view = card->resultsView();
    // The list takes its height in a layout pass posted after the rows arrive.
    EXPECT_TRUE(test::waitUntil([&] { return view->height() == 160 && view->verticalScrollBar()->maximum() > 0; }))
        << "four rows are taller than the limit; height " << view->height();
    view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
    const int scrolled = view->verticalScrollBar()->value();
    ASSERT_GT(scrolled, 0);
    int resets = 0;
    QObject::connect(card->resultsModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });
    await(h.state().processCardInput(QStringLiteral("CARD0003")));
    h.state().notify();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(view->verticalScrollBar()->value(), scrolled);
}

TEST_F(PeopleSearchCardTest, ScannerTabShowsResultsAtBothSizes) {
    for (const QSize size : {QSize(1280, 800), QSize(760, 600)}) {
        AttendanceTab::Options options;
        options.searchDebounce = std::chrono::milliseconds(1);
        AttendanceTab tab(h.state(), nullptr, options, h.clock);
        tab.resize(size);
        tab.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&tab));
        auto* field = tab.findChild<QLineEdit*>(QStringLiteral("peopleSearch"));
        QTest::keyClicks(field, QStringLiteral("Daniel"));
        ASSERT_TRUE(test::waitUntil([&] { return h.state().searchResults().size() == 3; }));
        QCoreApplication::processEvents(); // the layout pass of the shown results, before the picture
        EXPECT_TRUE(tab.grab().save(
            test::viewsScreenshotPath(QStringLiteral("people_search_%1x%2").arg(size.width()).arg(size.height()))));
    }
}

} // namespace
} // namespace pewmark
