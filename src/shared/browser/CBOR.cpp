/*
 * Serialises a CBOR value by recursion: each item becomes a head, which carries its major type and
 * a number, length or count, followed by its payload. encoded() picks the major type from the
 * alternative that the variant holds and leaves the head to cborHead, and the members of a map go
 * through encoded() again. Pairs are neither sorted nor checked for repeated keys, so whoever
 * builds the map decides both.
 */
#include "shared/browser/CBOR.h"

QByteArray cborHead(quint8 major, quint64 value)
{
    const char first = char((major & 0x07) << 5);
    QByteArray head;
    auto appendBigEndian = [&head](quint64 argument, int length) {
        for (int shift = (length - 1) * 8; shift >= 0; shift -= 8) {
            head.append(char((argument >> shift) & 0xff));
        }
    };
    // The low five bits hold a value up to 23 directly, while 24 to 27 there announce 1, 2, 4 or 8
    // argument bytes. A 32-byte string thus starts with 0x58 0x20.
    if (value <= 23) {
        head.append(char(first | char(value)));
    } else if (value <= 0xff) {
        head.append(char(first | 24));
        appendBigEndian(value, 1);
    } else if (value <= 0xffff) {
        head.append(char(first | 25));
        appendBigEndian(value, 2);
    } else if (value <= 0xffffffffULL) {
        head.append(char(first | 26));
        appendBigEndian(value, 4);
    } else {
        // Never reached by what the authenticator writes; kept so that no argument is cut short.
        head.append(char(first | 27));
        appendBigEndian(value, 8);
    }
    return head;
}

QByteArray CBOR::encoded() const
{
    return std::visit(
        [](const auto& payload) -> QByteArray {
            using T = std::decay_t<decltype(payload)>;
            if constexpr (std::is_same_v<T, qint64>) {
                // Major type 1 carries -1 - n, which for a negative n is the bitwise complement.
                return payload >= 0 ? cborHead(0, quint64(payload)) : cborHead(1, ~quint64(payload));
            } else if constexpr (std::is_same_v<T, QByteArray>) {
                return cborHead(2, quint64(payload.size())) + payload;
            } else if constexpr (std::is_same_v<T, QString>) {
                const QByteArray utf8 = payload.toUtf8();
                return cborHead(3, quint64(utf8.size())) + utf8;
            } else {
                // The count is of pairs, so five pairs give 0xA5 and ten items follow.
                QByteArray out = cborHead(5, quint64(payload.size()));
                for (const auto& [key, value] : payload) {
                    out += key.encoded();
                    out += value.encoded();
                }
                return out;
            }
        },
        m_payload);
}
