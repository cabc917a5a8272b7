/*
 * Reads portal JSON into attendance records, people and cards, and writes these and the three
 * request bodies as JSON. Nested records are read by handing the inner type's fromJson to a
 * json_fields helper, so one AttendanceRecord::fromJson call walks down through the person, their
 * cards and any holder nested in a card. A field that breaks the format ends the whole read with
 * an exception, so no half-filled object is returned. Key names are repeated in fromJson and
 * toJson and have to stay in step.
 */
#include "models/attendance.h"

namespace pewmark {

using namespace json_fields;

// The holder moves into a shared constant object, and an absent one becomes a null pointer. This
// needs the complete Person type, which the header only declares ahead of this class.
MemberCard::MemberCard(std::int64_t id, QString cardNumber, std::optional<QString> cardNfcNumber,
                       std::optional<QString> oldCardNumber, QString date, std::optional<Person> people)
    : m_id(id)
    , m_cardNumber(std::move(cardNumber))
    , m_cardNfcNumber(std::move(cardNfcNumber))
    , m_oldCardNumber(std::move(oldCardNumber))
    , m_date(std::move(date))
    , m_people(people ? std::make_shared<const Person>(std::move(*people)) : nullptr) {}

MemberCard MemberCard::fromJson(const Json& json) {
    // Braced arguments are evaluated left to right, so with several bad fields the first in this
    // order decides which error is thrown.
    return MemberCard{requiredInteger(json, "id"),
                      requiredText(json, "card_number"),
                      optionalText(json, "card_nfc_number"),
                      optionalText(json, "old_card_number"),
                      requiredText(json, "date"),
                      optionalRecord(json, "people", Person::fromJson)};
}

// The returned ordered_json keeps keys in insertion order, so the order of these assignments is
// the order in the written text.
Json MemberCard::toJson() const {
    Json json = Json::object();
    json["id"] = m_id;
    json["card_number"] = text(m_cardNumber);
    json["card_nfc_number"] = text(m_cardNfcNumber);
    json["old_card_number"] = text(m_oldCardNumber);
    json["date"] = text(m_date);
    // This recurses through the holder's own cards. It ends because each constant object is built
    // from finished ones, so a person can't contain itself.
    json["people"] = m_people ? m_people->toJson() : Json(nullptr);
    return json;
}

// The id is stored unchecked; 0 makes isVisitingCongregation compare names instead of ids.
PersonCongregation::PersonCongregation(std::int64_t id, QString congregationName)
    : m_id(id)
    , m_congregationName(std::move(congregationName)) {}

// Just these two keys are read, so anything else in the portal's object is lost when toJson writes
// it again.
PersonCongregation PersonCongregation::fromJson(const Json& json) {
    return PersonCongregation{requiredInteger(json, "id"), requiredText(json, "congregation_name")};
}

Json PersonCongregation::toJson() const {
    Json json = Json::object();
    json["id"] = m_id;
    json["congregation_name"] = text(m_congregationName);
    return json;
}

PersonService::PersonService(std::int64_t id, QString serviceName)
    : m_id(id)
    , m_serviceName(std::move(serviceName)) {}

PersonService PersonService::fromJson(const Json& json) {
    return PersonService{requiredInteger(json, "id"), requiredText(json, "service_name")};
}

Json PersonService::toJson() const {
    Json json = Json::object();
    json["id"] = m_id;
    json["service_name"] = text(m_serviceName);
    return json;
}

// Freezes the fields in one shared constant block. f() dereferences the pointer without a test and
// relies on this constructor always filling it. To change a person, copy fields(), edit the copy
// and build a new Person.
Person::Person(Fields fields)
    : m_fields(std::make_shared<const Fields>(std::move(fields))) {}

Person Person::fromJson(const Json& json) {
    // Designated initializers must follow the declaration order in Fields. A field added there but
    // not here still compiles and stays at its default, so extend this list and toJson together.
    return Person(Fields{
        .id = requiredInteger(json, "id"),
        .chineseName = optionalText(json, "chinese_name"),
        .englishName = optionalText(json, "english_name"),
        .email = optionalText(json, "email"),
        .hp = optionalText(json, "hp"),
        .identityNumber = optionalText(json, "identity_number"),
        .identityType = optionalText(json, "identity_type"),
        .sex = optionalInteger(json, "sex"),
        .birthDate = optionalText(json, "birth_date"),
        .religion = optionalInteger(json, "religion"),
        .isTrashed = optionalBool(json, "is_trashed"),
        .memberCard = optionalRecordList(json, "member_card", MemberCard::fromJson),
        .createdAt = optionalText(json, "created_at"),
        .updatedAt = optionalText(json, "updated_at"),
        .photoUrl = optionalText(json, "photo_url"),
        .congregation = optionalRecord(json, "congregation", PersonCongregation::fromJson),
        .service = optionalRecord(json, "service", PersonService::fromJson),
    });
}

Json Person::toJson() const {
    Json json = Json::object();
    json["id"] = f().id;
    json["chinese_name"] = text(f().chineseName);
    json["english_name"] = text(f().englishName);
    json["email"] = text(f().email);
    json["hp"] = text(f().hp);
    json["identity_number"] = text(f().identityNumber);
    json["identity_type"] = text(f().identityType);
    json["sex"] = integer(f().sex);
    json["birth_date"] = text(f().birthDate);
    json["religion"] = integer(f().religion);
    json["is_trashed"] = boolean(f().isTrashed);
    // Keeps an unknown list apart from an empty one: no list writes null, a list without cards
    // writes [].
    if (f().memberCard) {
        // Starting from an explicit array matters for zero cards, as a default-constructed Json
        // that receives no element would stay null.
        Json cards = Json::array();
        for (const MemberCard& card : *f().memberCard) {
            cards.push_back(card.toJson());
        }
        json["member_card"] = std::move(cards);
    } else {
        json["member_card"] = nullptr;
    }
    json["created_at"] = text(f().createdAt);
    json["updated_at"] = text(f().updatedAt);
    json["photo_url"] = text(f().photoUrl);
    json["congregation"] = record(f().congregation);
    json["service"] = record(f().service);
    return json;
}

AttendanceRecord::AttendanceRecord(std::int64_t id, Person people, Service service, DateTime time,
                                   std::optional<QString> checkInMethod)
    : m_id(id)
    , m_people(std::move(people))
    , m_service(std::move(service))
    , m_time(time)
    , m_checkInMethod(std::move(checkInMethod)) {}

namespace {
// Turns the parser's empty result into a JsonFormatError that names the key and quotes the value.
// "2024-13-01T09:00" has the right shape, but month 13 fails the parser's range check and so ends
// here.
DateTime requiredTime(const Json& json, const char* key) {
    const QString value = requiredText(json, key);
    // Held in a named string because the parser only views the text and the error message below
    // needs it again.
    const std::string utf8 = value.toStdString();
    const std::optional<DateTime> time = parseIsoDateTime(utf8);
    if (!time) {
        throw JsonFormatError(key, "not a date-time: \"" + utf8 + "\"");
    }
    return *time;
}
} // namespace

AttendanceRecord AttendanceRecord::fromJson(const Json& json) {
    return AttendanceRecord{requiredInteger(json, "id"), requiredRecord(json, "people", Person::fromJson),
                            requiredRecord(json, "service", Service::fromJson), requiredTime(json, "time"),
                            optionalText(json, "check_in_method")};
}

Json AttendanceRecord::toJson() const {
    Json json = Json::object();
    json["id"] = m_id;
    json["people"] = m_people.toJson();
    json["service"] = m_service.toJson();
    // Unlike the request bodies, this writes no numeric offset, just Z or nothing;
    // parseIsoDateTime reads both forms back.
    json["time"] = text(isoDateTimeText(m_time));
    json["check_in_method"] = text(m_checkInMethod);
    return json;
}

// Compares the person's own church with that of the attended service, by id where the id is known
// and otherwise by name.
bool AttendanceRecord::isVisitingCongregation() const {
    const std::optional<PersonCongregation>& own = m_people.congregation();
    // An unknown church counts as not visiting, so false doesn't prove that the person belongs to
    // the attended church.
    if (!own) {
        return false;
    }
    const Church& attended = m_service.congregation();
    // A person rebuilt from the people cache knows their church by name only.
    if (own->id() == 0) {
        // Trimming makes "Grace " equal to "Grace"; the comparison still distinguishes upper and
        // lower case.
        return own->congregationName().trimmed() != attended.congregationName().trimmed();
    }
    // With a known id the names play no part, so two spellings of one church's name don't make a
    // visitor.
    return own->id() != attended.id();
}

AttendanceRequest::AttendanceRequest(std::int64_t peopleId, std::int64_t serviceId, DateTime time)
    : m_peopleId(peopleId)
    , m_serviceId(serviceId)
    , m_time(time) {}

Json AttendanceRequest::toJson() const {
    Json json = Json::object();
    json["people_id"] = m_peopleId;
    json["service_id"] = m_serviceId;
    // The time goes out as PC wall time with its UTC offset, so the text fixes the instant
    // whatever zone this PC is set to.
    json["time"] = text(attendanceTimeToJson(m_time));
    return json;
}

CardAttendanceRequest::CardAttendanceRequest(QString cardNfcNumber, std::int64_t serviceId, DateTime time)
    : m_cardNfcNumber(std::move(cardNfcNumber))
    , m_serviceId(serviceId)
    , m_time(time) {}

// The identifier isn't checked here, so it must be in its final form when the request is built.
Json CardAttendanceRequest::toJson() const {
    Json json = Json::object();
    json["card_nfc_number"] = text(m_cardNfcNumber);
    json["service_id"] = m_serviceId;
    json["time"] = text(attendanceTimeToJson(m_time));
    return json;
}

NewPersonAttendanceRequest::NewPersonAttendanceRequest(QString chineseName, std::int64_t serviceId, DateTime time,
                                                       std::optional<QString> hp)
    : m_chineseName(std::move(chineseName))
    , m_serviceId(serviceId)
    , m_time(time)
    , m_hp(std::move(hp)) {}

Json NewPersonAttendanceRequest::toJson() const {
    Json json = Json::object();
    json["chinese_name"] = text(m_chineseName);
    json["service_id"] = m_serviceId;
    json["time"] = text(attendanceTimeToJson(m_time));
    // Presence is tested, not content: an optional that holds an empty string still writes the
    // key, so callers must pass nullopt for no number.
    if (m_hp) {
        json["hp"] = text(*m_hp);
    }
    return json;
}

} // namespace pewmark
