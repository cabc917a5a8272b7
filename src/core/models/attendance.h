#pragma once

#include "models/attendance_time.h"
#include "models/date_time.h"
#include "models/paged_list.h"
#include "models/service.h"

#include <QList>
#include <QString>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>

namespace pewmark {

class Person;

// A membership card. `date` is the issue date as the server's text, never parsed.
class MemberCard {
public:
    MemberCard(std::int64_t id, QString cardNumber, std::optional<QString> cardNfcNumber,
               std::optional<QString> oldCardNumber, QString date, std::optional<Person> people);

    // Throws JsonFormatError.
    static MemberCard fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const QString& cardNumber() const { return m_cardNumber; }
    // What the card reader delivers; the printed number may differ.
    const std::optional<QString>& cardNfcNumber() const { return m_cardNfcNumber; }
    const std::optional<QString>& oldCardNumber() const { return m_oldCardNumber; }
    const QString& date() const { return m_date; }
    // The card holder when the portal nests one; nullptr for none.
    const Person* people() const { return m_people.get(); }

private:
    std::int64_t m_id;
    QString m_cardNumber;
    std::optional<QString> m_cardNfcNumber;
    std::optional<QString> m_oldCardNumber;
    QString m_date;
    // A person holds cards that may hold a person again, so the holder lives behind a pointer;
    // it is shared because it never changes.
    std::shared_ptr<const Person> m_people;
};

// The church a person belongs to, in short form. Id 0: known by name only (a person rebuilt
// from the people cache).
class PersonCongregation {
public:
    PersonCongregation(std::int64_t id, QString congregationName);

    // Throws JsonFormatError.
    static PersonCongregation fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const QString& congregationName() const { return m_congregationName; }

private:
    std::int64_t m_id;
    QString m_congregationName;
};

// A person's usual service, in short form.
class PersonService {
public:
    PersonService(std::int64_t id, QString serviceName);

    // Throws JsonFormatError.
    static PersonService fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const QString& serviceName() const { return m_serviceName; }

private:
    std::int64_t m_id;
    QString m_serviceName;
};

// A person of the portal's people directory. Only the id is required; build one with designated
// initializers: Person({.id = 5, .chineseName = name}). Every field has a default so such a
// partial initializer stays free of missing-initializer warnings.
class Person {
public:
    struct Fields {
        std::int64_t id = 0;
        std::optional<QString> chineseName = std::nullopt;
        std::optional<QString> englishName = std::nullopt;
        std::optional<QString> email = std::nullopt;
        std::optional<QString> hp = std::nullopt;
        std::optional<QString> identityNumber = std::nullopt;
        std::optional<QString> identityType = std::nullopt;
        std::optional<std::int64_t> sex = std::nullopt;
        std::optional<QString> birthDate = std::nullopt;
        std::optional<std::int64_t> religion = std::nullopt;
        std::optional<bool> isTrashed = std::nullopt;
        // None (the key was missing or null) is not the same as an empty list.
        std::optional<QList<MemberCard>> memberCard = std::nullopt;
        std::optional<QString> createdAt = std::nullopt;
        std::optional<QString> updatedAt = std::nullopt;
        std::optional<QString> photoUrl = std::nullopt;
        std::optional<PersonCongregation> congregation = std::nullopt;
        std::optional<PersonService> service = std::nullopt;
    };

    explicit Person(Fields fields);

    // Throws JsonFormatError.
    static Person fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return f().id; }
    const std::optional<QString>& chineseName() const { return f().chineseName; }
    const std::optional<QString>& englishName() const { return f().englishName; }
    const std::optional<QString>& email() const { return f().email; }
    const std::optional<QString>& hp() const { return f().hp; }
    const std::optional<QString>& identityNumber() const { return f().identityNumber; }
    const std::optional<QString>& identityType() const { return f().identityType; }
    const std::optional<std::int64_t>& sex() const { return f().sex; }
    const std::optional<QString>& birthDate() const { return f().birthDate; }
    const std::optional<std::int64_t>& religion() const { return f().religion; }
    const std::optional<bool>& isTrashed() const { return f().isTrashed; }
    const std::optional<QList<MemberCard>>& memberCard() const { return f().memberCard; }
    const std::optional<QString>& createdAt() const { return f().createdAt; }
    const std::optional<QString>& updatedAt() const { return f().updatedAt; }
    const std::optional<QString>& photoUrl() const { return f().photoUrl; }
    const std::optional<PersonCongregation>& congregation() const { return f().congregation; }
    const std::optional<PersonService>& service() const { return f().service; }

    // All fields, for building a changed copy.
    const Fields& fields() const { return *m_fields; }

    // A copy shares the fields: a listing of thousands of records is copied on every redraw. Moving
    // copies too, so no person is ever left without fields.
    Person(const Person&) = default;
    Person& operator=(const Person&) = default;

private:
    const Fields& f() const { return *m_fields; }

    std::shared_ptr<const Fields> m_fields;
};

// One attendance as the portal recorded it. A negative id marks a placeholder that so far exists
// only in the local submission queue.
class AttendanceRecord {
public:
    AttendanceRecord(std::int64_t id, Person people, Service service, DateTime time,
                     std::optional<QString> checkInMethod);

    // Throws JsonFormatError, also for a "time" that is not a date-time.
    static AttendanceRecord fromJson(const nlohmann::ordered_json& json);
    // "time" is written in the zone the instant is held in: Z for UTC, no zone for local.
    nlohmann::ordered_json toJson() const;

    std::int64_t id() const { return m_id; }
    const Person& people() const { return m_people; }
    const Service& service() const { return m_service; }
    const DateTime& time() const { return m_time; }
    // "nfc_card", "manual" or "mobile_app" as far as this client knows.
    const std::optional<QString>& checkInMethod() const { return m_checkInMethod; }

    // The person attended a service of a church other than their own.
    bool isVisitingCongregation() const;

private:
    std::int64_t m_id;
    Person m_people;
    Service m_service;
    DateTime m_time;
    std::optional<QString> m_checkInMethod;
};

using AttendanceListResponse = PagedList<AttendanceRecord>;

// Body that records the attendance of a known person.
class AttendanceRequest {
public:
    AttendanceRequest(std::int64_t peopleId, std::int64_t serviceId, DateTime time);

    std::int64_t peopleId() const { return m_peopleId; }
    std::int64_t serviceId() const { return m_serviceId; }
    const DateTime& time() const { return m_time; }

    nlohmann::ordered_json toJson() const;

private:
    std::int64_t m_peopleId;
    std::int64_t m_serviceId;
    DateTime m_time;
};

// Body that records an attendance by the card identifier as read.
class CardAttendanceRequest {
public:
    CardAttendanceRequest(QString cardNfcNumber, std::int64_t serviceId, DateTime time);

    const QString& cardNfcNumber() const { return m_cardNfcNumber; }
    std::int64_t serviceId() const { return m_serviceId; }
    const DateTime& time() const { return m_time; }

    nlohmann::ordered_json toJson() const;

private:
    QString m_cardNfcNumber;
    std::int64_t m_serviceId;
    DateTime m_time;
};

// Body that registers a first-time visitor and records their attendance.
class NewPersonAttendanceRequest {
public:
    NewPersonAttendanceRequest(QString chineseName, std::int64_t serviceId, DateTime time, std::optional<QString> hp);

    const QString& chineseName() const { return m_chineseName; }
    std::int64_t serviceId() const { return m_serviceId; }
    const DateTime& time() const { return m_time; }
    const std::optional<QString>& hp() const { return m_hp; }

    // Without a phone number the "hp" key is left out, never sent as null.
    nlohmann::ordered_json toJson() const;

private:
    QString m_chineseName;
    std::int64_t m_serviceId;
    DateTime m_time;
    std::optional<QString> m_hp;
};

} // namespace pewmark
