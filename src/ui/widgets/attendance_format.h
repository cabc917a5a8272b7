#pragma once

#include "models/attendance.h"
#include "models/date_time.h"

#include <QCoreApplication>
#include <QString>

#include <optional>

namespace pewmark {

// The texts the attendance views derive from a record. The records list shows every time in the
// church network's own zone, UTC+8, whatever the computer's zone is.
class AttendanceFormat {
    Q_DECLARE_TR_FUNCTIONS(AttendanceFormat)

public:
    // "Mar 10, 2024 at 9:05 AM", in UTC+8.
    static QString formatTime(const DateTime& time);
    // The method compared in lower case; anything unknown reads "❓ Unknown".
    static QString formatCheckInMethod(const std::optional<QString>& method);
    // The Chinese name, else the English name, else "Unknown".
    static QString displayName(const Person& person);
    // The person's own church, else the church of the attended service.
    static QString homeCongregation(const AttendanceRecord& record);
};

} // namespace pewmark
