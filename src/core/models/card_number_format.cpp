/*
 * Converts a card number from one written form to another by way of the UID's raw bytes: the
 * source text is parsed into bytes in the reader's format, then those bytes are written in the
 * directory's. Hex and reversed hex share one parser and differ only in byte order, while decimal
 * needs long arithmetic because a 10-byte UID doesn't fit in 64 bits. Text or bytes that don't
 * make a 4-, 7- or 10-byte UID give none, and the directory lookup then falls back to the number
 * as read.
 */
#include "models/card_number_format.h"

#include <algorithm>

namespace pewmark {

namespace {

constexpr qsizetype kUidLengths[] = {4, 7, 10};
// Card numbers are at most 20 characters.
constexpr qsizetype kMaxNumberLength = 20;

bool isUidLength(qsizetype bytes) {
    return std::find(std::begin(kUidLengths), std::end(kUidLengths), bytes) != std::end(kUidLengths);
}

// Decimal digits of the largest value of `bytes` bytes: 2^32-1 has 10, 2^56-1 has 17, 2^80-1 has 25.
qsizetype decimalWidth(qsizetype bytes) {
    // Any length other than 4 or 7 gets the 10-byte width, so callers pass only lengths that
    // isUidLength accepts.
    return bytes == 4 ? 10 : bytes == 7 ? 17 : 25;
}

std::optional<QByteArray> fromHex(const QString& number) {
    if (number.size() % 2 != 0 || !isUidLength(number.size() / 2)) {
        return std::nullopt;
    }
    // QByteArray::fromHex skips characters that aren't hex digits, so without this check a
    // mistyped number would yield a shorter UID instead of none.
    const bool allHex = std::all_of(number.begin(), number.end(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
               (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
    if (!allHex) {
        return std::nullopt;
    }
    return QByteArray::fromHex(number.toLatin1());
}

std::optional<QByteArray> fromDecimal(const QString& number) {
    if (number.isEmpty() || number.size() > kMaxNumberLength || !std::all_of(number.begin(), number.end(), [](QChar c) {
            return c >= QLatin1Char('0') && c <= QLatin1Char('9');
        })) {
        return std::nullopt;
    }
    // Base 256, most significant byte first: multiply by ten and add each digit.
    QByteArray value(10, '\0');
    for (const QChar digit : number) {
        int carry = digit.unicode() - '0';
        // Works from the last byte up, passing the overflow to the next. For "258", the value is
        // 25 when the 8 arrives: 25 * 10 + 8 = 258 leaves 2 in the last byte and carries 1, giving
        // 01 02.
        for (qsizetype i = value.size() - 1; i >= 0; --i) {
            const int next = static_cast<unsigned char>(value[i]) * 10 + carry;
            value[i] = static_cast<char>(next & 0xFF);
            carry = next >> 8;
        }
        if (carry != 0) {
            return std::nullopt;
        }
    }
    // Bytes from the first non-zero one to the end; a value of zero has none and so fits the
    // shortest UID.
    const qsizetype significant =
        value.size() - (std::find_if(value.begin(), value.end(), [](char b) { return b != 0; }) - value.begin());
    // Takes the shortest UID that fits both the value and the digits written, since padding tells
    // the length too: "0000000258" is 4 bytes, but with one more leading zero it is 7.
    // "4294967296" has ten digits yet needs five bytes, so it is also 7.
    for (const qsizetype bytes : kUidLengths) {
        if (significant <= bytes && number.size() <= decimalWidth(bytes)) {
            return value.right(bytes);
        }
    }
    return std::nullopt;
}

QString toDecimal(const QByteArray& uid) {
    // Repeated division by ten of the big-endian number.
    QByteArray value = uid;
    QString digits;
    while (std::any_of(value.begin(), value.end(), [](char b) { return b != 0; })) {
        int remainder = 0;
        // The remainder carries into the next byte: 01 02 gives 0 remainder 1, then 258 / 10 = 25
        // remainder 8, so 8 is the last digit. A quotient is at most 2559 / 10 = 255 and fits its
        // byte.
        for (char& byte : value) {
            const int current = remainder * 256 + static_cast<unsigned char>(byte);
            byte = static_cast<char>(current / 10);
            remainder = current % 10;
        }
        digits.prepend(QLatin1Char(static_cast<char>('0' + remainder)));
    }
    // An all-zero UID produces no digits above; the padding alone writes its zeros.
    return digits.rightJustified(decimalWidth(uid.size()), QLatin1Char('0'));
}

QByteArray reversed(QByteArray bytes) {
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

} // namespace

QString cardNumberFormatName(CardNumberFormat format) {
    switch (format) {
    case CardNumberFormat::hex:
        return QStringLiteral("hex");
    case CardNumberFormat::decimal:
        return QStringLiteral("decimal");
    case CardNumberFormat::reversedHex:
        return QStringLiteral("reversed_hex");
    }
    return {};
}

QString cardNumberFormatLabel(CardNumberFormat format) {
    return format == CardNumberFormat::reversedHex ? QStringLiteral("byte-reversed hex") : cardNumberFormatName(format);
}

// Accepts surrounding spaces and any letter case, but only the stored names: the label
// "byte-reversed hex" gives none.
std::optional<CardNumberFormat> cardNumberFormatFromName(const QString& name) {
    for (const CardNumberFormat format : kCardNumberFormats) {
        if (name.trimmed().compare(cardNumberFormatName(format), Qt::CaseInsensitive) == 0) {
            return format;
        }
    }
    return std::nullopt;
}

std::optional<QByteArray> uidFromCardNumber(const QString& number, CardNumberFormat format) {
    switch (format) {
    case CardNumberFormat::hex:
        return fromHex(number);
    case CardNumberFormat::decimal:
        return fromDecimal(number);
    case CardNumberFormat::reversedHex:
        if (const std::optional<QByteArray> bytes = fromHex(number)) {
            return reversed(*bytes);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> cardNumberFromUid(const QByteArray& uid, CardNumberFormat format) {
    if (!isUidLength(uid.size())) {
        return std::nullopt;
    }
    switch (format) {
    case CardNumberFormat::hex:
        return QString::fromLatin1(uid.toHex().toUpper());
    case CardNumberFormat::decimal: {
        const QString digits = toDecimal(uid);
        // A 10-byte UID is padded to 25 digits and stops here, even when its value is small.
        if (digits.size() > kMaxNumberLength) {
            return std::nullopt;
        }
        return digits;
    }
    case CardNumberFormat::reversedHex:
        return QString::fromLatin1(reversed(uid).toHex().toUpper());
    }
    return std::nullopt;
}

bool isRandomUid(const QByteArray& uid) {
    return uid.size() == 4 && static_cast<unsigned char>(uid[0]) == 0x08;
}

QStringList directorySpellings(const QString& number, CardNumberFormat readerFormat, CardNumberFormat directoryFormat) {
    const std::optional<QByteArray> uid = uidFromCardNumber(number, readerFormat);
    // With equal formats the number goes back untouched, keeping its letter case and leading
    // zeros.
    if (readerFormat == directoryFormat || !uid || isRandomUid(*uid)) {
        return {number};
    }
    const std::optional<QString> converted = cardNumberFromUid(*uid, directoryFormat);
    if (!converted) {
        return {number};
    }
    QStringList spellings{*converted};
    if (directoryFormat == CardNumberFormat::decimal) {
        QString unpadded = *converted;
        // Stops at one digit, so an all-zero number still leaves "0".
        while (unpadded.size() > 1 && unpadded.front() == QLatin1Char('0')) {
            unpadded.remove(0, 1);
        }
        if (unpadded != *converted) {
            spellings << unpadded;
        }
    }
    return spellings;
}

} // namespace pewmark
