/*
 * Checks how the attendance models turn JSON into objects and back. The builders at the top make
 * one sound sample of each shape, and a table of edited copies drives a parameterized test: each
 * row builds its JSON, hands it to one decoder, and expects either success or a JsonFormatError
 * carrying the path of the bad field. The tests after the table cover what a successful decode
 * holds, which keys an encode writes and in what order, and how isVisitingCongregation compares
 * two churches. Samples are built afresh on each call, so no test can disturb another. Json is
 * ordered_json, which keeps insertion order, so comparing dump() text also checks key order.
 */
#include "models/attendance.h"
#include "models/json_format_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

using namespace pewmark;
using Json = nlohmann::ordered_json;

namespace {

// Only the church id and name vary, because those are what the visiting rule compares; the other
// values stay fixed. The church is written with its full nested region, which a record's service
// must have: the recordRegionNull row is refused for lacking it.
Json service(std::int64_t churchId = 7, const char* churchName = "Grace") {
    return {{"id", 11},
            {"service_name", "Sunday 9am"},
            {"congregation",
             {{"id", churchId},
              {"congregation_name", churchName},
              {"region", {{"id", 3}, {"region_name", "North"}, {"created_at", "c"}, {"updated_at", "u"}}},
              {"status", 1},
              {"created_at", "c"},
              {"updated_at", "u"}}},
            {"created_at", "c"},
            {"updated_at", "u"}};
}

// Leaves out old_card_number and people, yet the "card" row expects this to decode, so both keys
// are optional on a card.
Json card() {
    return {{"id", 21}, {"card_number", "A-0001"}, {"card_nfc_number", "04A1B2C3D4"}, {"date", "2024-05-01"}};
}

// Every key of the person table, in table order.
Json fullPerson() {
    // The order matters, since the encoding test compares the dumped text with this sample
    // character for character. The two timestamps use different spellings on purpose of that
    // check: both must come back unchanged, not normalized to one format. The extra braces around
    // member_card make it an array holding one object.
    return {{"id", 5},
            {"chinese_name", "陳大文"},
            {"english_name", "Tai Man Chan"},
            {"email", "tm@example.org"},
            {"hp", "91234567"},
            {"identity_number", "X123"},
            {"identity_type", "passport"},
            {"sex", 1},
            {"birth_date", "1990-05-17"},
            {"religion", 2},
            {"is_trashed", false},
            {"member_card",
             {{{"id", 21},
               {"card_number", "A-0001"},
               {"card_nfc_number", "04A1B2C3D4"},
               {"old_card_number", nullptr},
               {"date", "2024-05-01"},
               {"people", nullptr}}}},
            {"created_at", "2024-01-02T03:04:05.678901Z"},
            {"updated_at", "2024-01-02 03:04:05"},
            {"photo_url", "https://portal.example/media/5.jpg"},
            {"congregation", {{"id", 7}, {"congregation_name", "Grace"}}},
            {"service", {{"id", 11}, {"service_name", "Sunday 9am"}}}};
}

// The person here is sparse, with only an id and a church, while the service is complete. An
// encoded record therefore has more person keys than this input, the missing ones written as null.
Json record() {
    return {{"id", 900},
            {"people", {{"id", 5}, {"congregation", {{"id", 7}, {"congregation_name", "Grace"}}}}},
            {"service", service()},
            {"time", "2025-03-09T10:15:30.250Z"},
            {"check_in_method", "nfc_card"}};
}

// Wraps a sample builder and a change to it into a new builder. Nothing is built until the
// returned function is called, and each call starts from a fresh base(), so edits never pile up.
// The base must be callable without arguments through a plain function pointer, which fits
// fullPerson, card and record but not service, whose parameters remain part of its type despite
// their defaults.
template <typename Edit> std::function<Json()> edited(Json (*base)(), Edit edit) {
    return [base, edit] {
        Json j = base();
        edit(j);
        return j;
    };
}

// One row of the decode table. A failing field is a full path from the decoded root: keys joined
// by dots and array positions in brackets counted from zero, as in member_card[0].card_number.
struct DecodeCase {
    // Also becomes the suffix of the generated test's name, so it must be unique in the table and
    // limited to characters GoogleTest accepts there; spaces or dashes would be refused.
    const char* name;
    std::function<Json()> build;
    std::function<void(const Json&)> decode;
    const char* failingField; // nullptr: decodes
};

// This wrapper and the three below give the differently typed fromJson functions one signature, so
// that a single table can hold them. The decoded object is dropped because these rows only ask
// whether decoding throws, and where.
void decodePerson(const Json& j) {
    Person::fromJson(j);
}
void decodeCard(const Json& j) {
    MemberCard::fromJson(j);
}
void decodeRecord(const Json& j) {
    AttendanceRecord::fromJson(j);
}
void decodePage(const Json& j) {
    AttendanceListResponse::fromJson(j);
}

class PeopleDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PeopleDecode, AcceptsOrNamesTheBadField) {
    const DecodeCase& c = GetParam();
    // Built outside the try block, so an exception from the builder itself cannot pass for a
    // decoding error.
    const Json json = c.build();
    if (c.failingField == nullptr) {
        EXPECT_NO_THROW(c.decode(json));
        return;
    }
    // FAIL() is reached only when decode returns normally. Only JsonFormatError is caught: an
    // exception of another type, such as one thrown by the JSON library, escapes and GoogleTest
    // reports the test as failed.
    try {
        c.decode(json);
        FAIL() << "decoded";
    } catch (const JsonFormatError& e) {
        EXPECT_EQ(e.field(), c.failingField) << e.what();
    }
}

// Most rows break one thing in a sound sample, so the reported path can have just one cause. Types
// are strict: is_trashed refuses 0, religion refuses true and hp refuses a number. Outer decoders
// prefix the inner path, so a null region inside a record gives service.congregation.region, not
// region. A time must also be a real date, hence 2025-02-30 fails. The accepted rows matter as
// well: a record may lack check_in_method, and a page may lack previous.
INSTANTIATE_TEST_SUITE_P(
    Records, PeopleDecode,
    ::testing::Values(
        DecodeCase{"fullPerson", fullPerson, decodePerson, nullptr},
        DecodeCase{"personIdMissing", edited(fullPerson, [](Json& j) { j.erase("id"); }), decodePerson, "id"},
        DecodeCase{"personNameNumber", edited(fullPerson, [](Json& j) { j["chinese_name"] = 1; }), decodePerson,
                   "chinese_name"},
        DecodeCase{"personHpNumber", edited(fullPerson, [](Json& j) { j["hp"] = 91234567; }), decodePerson, "hp"},
        DecodeCase{"personSexText", edited(fullPerson, [](Json& j) { j["sex"] = "M"; }), decodePerson, "sex"},
        DecodeCase{"personReligionBoolean", edited(fullPerson, [](Json& j) { j["religion"] = true; }), decodePerson,
                   "religion"},
        DecodeCase{"personTrashedNumber", edited(fullPerson, [](Json& j) { j["is_trashed"] = 0; }), decodePerson,
                   "is_trashed"},
        DecodeCase{"personCardsObject", edited(fullPerson, [](Json& j) { j["member_card"] = card(); }), decodePerson,
                   "member_card"},
        DecodeCase{"personCardNotObject", edited(fullPerson, [](Json& j) { j["member_card"] = {card(), "04A1"}; }),
                   decodePerson, "member_card[1]"},
        DecodeCase{"personCardNull", edited(fullPerson, [](Json& j) { j["member_card"] = {nullptr}; }), decodePerson,
                   "member_card[0]"},
        DecodeCase{"personCardBroken",
                   edited(fullPerson, [](Json& j) { j["member_card"][0].erase("card_number"); }), decodePerson,
                   "member_card[0].card_number"},
        DecodeCase{"personChurchText", edited(fullPerson, [](Json& j) { j["congregation"] = "Grace"; }),
                   decodePerson, "congregation"},
        DecodeCase{"personChurchNameless", edited(fullPerson, [](Json& j) { j["congregation"] = {{"id", 7}}; }),
                   decodePerson, "congregation.congregation_name"},
        DecodeCase{"personServiceBroken", edited(fullPerson, [](Json& j) { j["service"]["id"] = "11"; }),
                   decodePerson, "service.id"},
        DecodeCase{"personPhotoArray", edited(fullPerson, [](Json& j) { j["photo_url"] = Json::array(); }),
                   decodePerson, "photo_url"},
        DecodeCase{"card", card, decodeCard, nullptr},
        DecodeCase{"cardNfcNull", edited(card, [](Json& j) { j["card_nfc_number"] = nullptr; }), decodeCard, nullptr},
        DecodeCase{"cardDateMissing", edited(card, [](Json& j) { j.erase("date"); }), decodeCard, "date"},
        DecodeCase{"cardNumberNumber", edited(card, [](Json& j) { j["card_number"] = 1; }), decodeCard,
                   "card_number"},
        DecodeCase{"cardHolderBroken", edited(card, [](Json& j) { j["people"] = {{"id", "5"}}; }), decodeCard,
                   "people.id"},
        DecodeCase{"record", record, decodeRecord, nullptr},
        DecodeCase{"recordMethodMissing", edited(record, [](Json& j) { j.erase("check_in_method"); }), decodeRecord,
                   nullptr},
        DecodeCase{"recordIdNull", edited(record, [](Json& j) { j["id"] = nullptr; }), decodeRecord, "id"},
        DecodeCase{"recordPeopleMissing", edited(record, [](Json& j) { j.erase("people"); }), decodeRecord, "people"},
        DecodeCase{"recordPeopleNull", edited(record, [](Json& j) { j["people"] = nullptr; }), decodeRecord,
                   "people"},
        DecodeCase{"recordServiceMissing", edited(record, [](Json& j) { j.erase("service"); }), decodeRecord,
                   "service"},
        DecodeCase{"recordRegionNull", edited(record, [](Json& j) { j["service"]["congregation"]["region"] = nullptr; }),
                   decodeRecord, "service.congregation.region"},
        DecodeCase{"recordTimeMissing", edited(record, [](Json& j) { j.erase("time"); }), decodeRecord, "time"},
        DecodeCase{"recordTimeNumber", edited(record, [](Json& j) { j["time"] = 1741486530; }), decodeRecord, "time"},
        DecodeCase{"recordTimeNotADate", edited(record, [](Json& j) { j["time"] = "2025-02-30T10:00:00Z"; }),
                   decodeRecord, "time"},
        DecodeCase{"recordMethodNumber", edited(record, [](Json& j) { j["check_in_method"] = 1; }), decodeRecord,
                   "check_in_method"},
        DecodeCase{"page", [] { return Json{{"count", 1}, {"next", nullptr}, {"results", {record()}}}; }, decodePage,
                   nullptr},
        DecodeCase{"pageBadElement",
                   [] {
                       // The element before the bad one is sound, so the path must say results[1],
                       // which proves the index is the element's own position and not a fixed
                       // zero.
                       Json bad = record();
                       bad["time"] = "soon";
                       return Json{{"count", 2}, {"results", {record(), bad}}};
                   },
                   decodePage, "results[1].time"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Person, OnlyAnIdLeavesEverythingElseNone) {
    // A fractional id is cut, not rounded: 5.9 gives 5.
    const Person person = Person::fromJson(Json::parse(R"({"id":5.9})"));
    EXPECT_EQ(person.id(), 5);
    // On an optional, || tests presence and not the value, so an isTrashed() that wrongly held
    // false would be caught too.
    EXPECT_FALSE(person.chineseName() || person.englishName() || person.email() || person.hp() ||
                 person.identityNumber() || person.identityType() || person.sex() || person.birthDate() ||
                 person.religion() || person.isTrashed() || person.createdAt() || person.updatedAt() ||
                 person.photoUrl() || person.congregation() || person.service());
    EXPECT_FALSE(person.memberCard().has_value());

    // An explicit null must read the same as a missing key.
    const Person nulls = Person::fromJson(Json::parse(R"({"id":5,"member_card":null,"congregation":null})"));
    EXPECT_FALSE(nulls.memberCard().has_value());
    EXPECT_FALSE(nulls.congregation().has_value());

    // An empty list is different from null: the value is present and has no elements. Callers can
    // thus tell "no cards" from "cards not given".
    const Person emptyCards = Person::fromJson(Json::parse(R"({"id":5,"member_card":[]})"));
    ASSERT_TRUE(emptyCards.memberCard().has_value());
    EXPECT_TRUE(emptyCards.memberCard()->isEmpty());
}

TEST(Person, EncodesEveryKeyInOrderAndDecodesToTheSameValues) {
    const Json original = fullPerson();
    const Person person = Person::fromJson(original);
    EXPECT_EQ(person.toJson().dump(), original.dump());
    EXPECT_EQ(person.chineseName(), QString::fromUtf8("陳大文"));
    // Asserted, not just expected, because the lines below read element 0.
    ASSERT_EQ(person.memberCard()->size(), 1);
    EXPECT_EQ(person.memberCard()->at(0).cardNfcNumber(), "04A1B2C3D4");
    // A null holder becomes a null pointer, so callers must test people() before following it.
    EXPECT_EQ(person.memberCard()->at(0).people(), nullptr);

    // A sparse person writes every key, none as null, and reads back the same.
    const Person sparse = Person::fromJson(Json::parse(R"({"id":5,"member_card":[]})"));
    const std::string sparseText =
        R"({"id":5,"chinese_name":null,"english_name":null,"email":null,"hp":null,"identity_number":null,)"
        R"("identity_type":null,"sex":null,"birth_date":null,"religion":null,"is_trashed":null,"member_card":[],)"
        R"("created_at":null,"updated_at":null,"photo_url":null,"congregation":null,"service":null})";
    EXPECT_EQ(sparse.toJson().dump(), sparseText);
    // Decodes the nulls that the encoder wrote and encodes again, which shows that writing and
    // reading agree on them.
    EXPECT_EQ(Person::fromJson(sparse.toJson()).toJson().dump(), sparseText);
    // A missing card list is written as null, whereas the empty list above is written as []. The
    // difference therefore survives a round trip.
    EXPECT_EQ(Person::fromJson(Json::parse(R"({"id":5})")).toJson().at("member_card"), nullptr);
}

// A card can hold a person who in turn holds cards. The sample ends this nesting at the inner
// card, whose people is null.
TEST(MemberCard, NestsItsHolder) {
    Json json = card();
    json["people"] = fullPerson();
    const MemberCard parsed = MemberCard::fromJson(json);
    ASSERT_NE(parsed.people(), nullptr);
    EXPECT_EQ(parsed.people()->id(), 5);
    EXPECT_EQ(parsed.oldCardNumber(), std::nullopt);
    const MemberCard copy = parsed; // the holder is shared, never changed
    // Compares pointers, not contents: a copied card must point at the very same holder.
    EXPECT_EQ(copy.people(), parsed.people());
    // The card sample has no old_card_number, so the encoder must add it as null in its fixed
    // place before date. The holder's text is embedded unchanged.
    EXPECT_EQ(parsed.toJson().dump(),
              R"({"id":21,"card_number":"A-0001","card_nfc_number":"04A1B2C3D4","old_card_number":null,)"
              R"("date":"2024-05-01","people":)" +
                  fullPerson().dump() + "}");
}

TEST(AttendanceRecord, EncodesInOrderAndRoundTrips) {
    const AttendanceRecord parsed = AttendanceRecord::fromJson(record());
    const Json encoded = parsed.toJson();
    // Joins the keys in the order they are stored, so one string comparison catches a missing,
    // extra or misplaced key.
    std::string keys;
    for (const auto& [key, value] : encoded.items()) {
        keys += key + ",";
    }
    EXPECT_EQ(keys, "id,people,service,time,check_in_method,");
    EXPECT_EQ(encoded.at("service").dump(), service().dump());
    // Compared with a re-encoded person rather than with the input, because the input is sparse
    // and encoding fills in the null keys.
    EXPECT_EQ(encoded.at("people"), Person::fromJson(record().at("people")).toJson());

    const AttendanceRecord again = AttendanceRecord::fromJson(encoded);
    EXPECT_EQ(again.toJson().dump(), encoded.dump());
    // The last argument counts microseconds, so the sample's .250 seconds is 250'000.
    EXPECT_EQ(again.time(), DateTime::utc(2025, 3, 9, 10, 15, 30, 250'000));

    // The key is still written when there is no method, with null as its value.
    Json withoutMethod = record();
    withoutMethod.erase("check_in_method");
    EXPECT_EQ(AttendanceRecord::fromJson(withoutMethod).toJson().at("check_in_method"), nullptr);
}

TEST(AttendanceRecord, PlaceholderBuiltLocallyKeepsItsNegativeId) {
    // Built through the constructor, without JSON. Person fields not named in the initializer keep
    // their defaults. The round trip below shows that the decoder accepts ids under zero and
    // returns -42 as it was.
    const AttendanceRecord placeholder(-42, Person({.id = 5, .chineseName = QString::fromUtf8("陳大文")}),
                                       Service::fromJson(service()), DateTime::utc(2025, 3, 9, 2, 0, 0),
                                       QStringLiteral("manual"));
    const AttendanceRecord reloaded = AttendanceRecord::fromJson(placeholder.toJson());
    EXPECT_EQ(reloaded.id(), -42);
    EXPECT_EQ(reloaded.people().chineseName(), QString::fromUtf8("陳大文"));
    EXPECT_EQ(reloaded.checkInMethod(), "manual");
}

TEST(AttendanceRecord, VisitingAnotherChurch) {
    // With two non-zero ids the ids alone decide: 7 and 7 match despite different names, while 8
    // and 7 differ despite equal names. When the person's church id is 0 the names are compared
    // instead. Surrounding whitespace is ignored there, so "  Grace\t" equals " Grace ", but
    // letter case and inner spaces count. A person without a church is never visiting.
    const struct {
        const char* name;
        Json personChurch; // null: the person has no church
        std::int64_t serviceChurchId;
        const char* serviceChurchName;
        bool visiting;
    } cases[] = {
        {"noChurch", nullptr, 7, "Grace", false},
        {"sameId", {{"id", 7}, {"congregation_name", "Old name"}}, 7, "Grace", false},
        {"otherId", {{"id", 8}, {"congregation_name", "Grace"}}, 7, "Grace", true},
        {"byNameEqual", {{"id", 0}, {"congregation_name", "Grace"}}, 7, "Grace", false},
        {"byNameSurroundingSpaces", {{"id", 0}, {"congregation_name", "  Grace\t"}}, 7, " Grace ", false},
        {"byNameLetterCase", {{"id", 0}, {"congregation_name", "grace"}}, 7, "Grace", true},
        {"byNameInnerSpace", {{"id", 0}, {"congregation_name", "Grace  Church"}}, 7, "Grace Church", true},
        {"byNameOther", {{"id", 0}, {"congregation_name", "Hope"}}, 0, "Grace", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json json = record();
        // Replaces the sample's church in each row; a null value here stands for the person
        // without one.
        json["people"]["congregation"] = c.personChurch;
        json["service"] = service(c.serviceChurchId, c.serviceChurchName);
        EXPECT_EQ(AttendanceRecord::fromJson(json).isVisitingCongregation(), c.visiting);
    }
}

TEST(AttendanceListResponse, KeepsRecordsInOrder) {
    Json second = record();
    second["id"] = 901;
    // The count covers more than this page: 57 is read from its own key and is not derived from
    // the two results.
    const AttendanceListResponse page =
        AttendanceListResponse::fromJson(Json{{"count", 57},
                                              {"next", "https://portal.example/api/attendance/?page=3"},
                                              {"previous", "https://portal.example/api/attendance/?page=1"},
                                              {"results", {record(), second}}});
    EXPECT_EQ(page.count(), 57);
    EXPECT_EQ(page.previous(), "https://portal.example/api/attendance/?page=1");
    ASSERT_EQ(page.results().size(), 2);
    EXPECT_EQ(page.results()[0].id(), 900);
    EXPECT_EQ(page.results()[1].id(), 901);
}

} // namespace
