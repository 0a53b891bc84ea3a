#pragma once

#include <QByteArray>
#include <QString>
#include <utility>
#include <variant>
#include <vector>

// The part of CBOR that the authenticator writes: integers, byte strings, text and maps. Maps keep
// the order they were built in (COSE keys and attestation objects are read in that order).
class CBOR
{
public:
    using Map = std::vector<std::pair<CBOR, CBOR>>;

    static CBOR integer(qint64 value) { return CBOR(Payload(std::in_place_index<0>, value)); }
    static CBOR bytes(const QByteArray& value) { return CBOR(Payload(std::in_place_index<1>, value)); }
    static CBOR text(const QString& value) { return CBOR(Payload(std::in_place_index<2>, value)); }
    static CBOR map(Map pairs) { return CBOR(Payload(std::in_place_index<3>, std::move(pairs))); }

    QByteArray encoded() const;

    friend bool operator==(const CBOR&, const CBOR&) = default;

private:
    using Payload = std::variant<qint64, QByteArray, QString, Map>;
    explicit CBOR(Payload payload)
        : m_payload(std::move(payload))
    { }

    Payload m_payload;
};

// The head of a data item: major type 0 to 7 in the top three bits, then the argument in the
// shortest of the 1, 2, 3, 5 (or, past 32 bits, 9) byte forms.
QByteArray cborHead(quint8 major, quint64 value);
