#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace pewmark {

// How a card's UID (4, 7 or 10 bytes) is written as a card number. Reader models differ: the same
// card reads "04A2B3C4" on one, "77771908" (its decimal) on another and "C4B3A204" (the bytes in
// reverse) on a third. The directory writes every card one way; this PC's reader may write it
// another.
enum class CardNumberFormat {
    hex,         // the bytes in order, two hex digits each
    decimal,     // the bytes as one big-endian number, zero-padded to the width of the largest UID of
                 // that length (10 digits for 4 bytes, 17 for 7); 10-byte UIDs have no decimal form
                 // within 20 characters
    reversedHex, // the bytes last to first, two hex digits each
};

inline constexpr CardNumberFormat kCardNumberFormats[] = {CardNumberFormat::hex, CardNumberFormat::decimal,
                                                          CardNumberFormat::reversedHex};

// "hex", "decimal", "reversed_hex": the names the setting and the preference use.
QString cardNumberFormatName(CardNumberFormat format);
// What the usher reads: "hex", "decimal", "byte-reversed hex".
QString cardNumberFormatLabel(CardNumberFormat format);
std::optional<CardNumberFormat> cardNumberFormatFromName(const QString& name);

// The UID a number stands for when it is written in `format`; none when it cannot be one (not a
// 4-, 7- or 10-byte UID in that format). Letter case does not matter.
std::optional<QByteArray> uidFromCardNumber(const QString& number, CardNumberFormat format);
// None when the UID has no form in `format` (a 10-byte UID in decimal). Hex is in upper case.
std::optional<QString> cardNumberFromUid(const QByteArray& uid, CardNumberFormat format);
// A 4-byte UID whose first byte is 0x08 is drawn anew at every tap (phones, some bank cards): it is
// never any member's card, and no other form of it is either.
bool isRandomUid(const QByteArray& uid);

// The spellings to look `number` up by in a directory written in `directoryFormat`, when this PC's
// reader writes `readerFormat`: the converted number first (a decimal one also without its leading
// zeros, as some directories keep them), or the number as read when it cannot be converted or is a
// random UID.
QStringList directorySpellings(const QString& number, CardNumberFormat readerFormat, CardNumberFormat directoryFormat);

} // namespace pewmark
