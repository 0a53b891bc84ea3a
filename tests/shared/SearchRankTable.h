/*
 * Builds a fixed list of seven items and turns a scoring function into one line of characters over
 * that list, so a whole set of scores can be compared as one string. items() makes the list anew
 * at each call, scores() walks it in order, and a Row pairs a query with the line expected for it.
 * A character's position stands for the item's position, so reordering or inserting items
 * invalidates the expected lines.
 */
#pragma once

// A table of items and queries with the search score of each pair: one character per item, "0",
// "1" or "2", or "-" when the item has no score.
#include "shared/items/Item.h"

#include <QList>
#include <QLocale>
#include <functional>
#include <optional>
#include <string>

namespace searchTable {

inline Field field(const char* label, const char* value, bool secret = false)
{
    // The id is random, so two calls of items() give fields with different ids and no expected
    // score can rest on one.
    return Field {QUuid::createUuid(), QString::fromUtf8(label), QString::fromUtf8(value), secret, std::nullopt};
}

inline QList<Item> items()
{
    QList<Item> list;
    Item a(QStringLiteral("My Bank"));
    a.username = QStringLiteral("kim.minsu");
    a.urls = {QStringLiteral("www.abc.test"), QStringLiteral("https://login.example.test/path?q=1"),
        QStringLiteral("not a url")};
    a.tags = {QStringLiteral("가족")};
    a.notes = QStringLiteral("bank card, PIN-reset\n비밀 메모");
    a.password = QStringLiteral("hunter2");
    a.extra = {field("Branch", "Gangnam"), field("Secret", "zebra", true)};
    list << a;

    Item b(QString::fromUtf8("Straße Café"));
    b.username = QString::fromUtf8("ÉMILE");
    b.urls = {QStringLiteral("HTTPS://WWW.Istanbul.Example/")};
    b.notes = QString::fromUtf8("e\u0301te\u0301 ΣΊΣΥΦΟΣ notes");
    b.tags = {QStringLiteral("Travel"), QStringLiteral("İzmir")};
    list << b;

    Item c(QString::fromUtf8("신한은행 카드"));
    c.kind = ItemKind::card;
    c.username = QStringLiteral("");
    c.notes = QString::fromUtf8("결제일 25일, 한도 300만원");
    c.extra = {field("카드번호", "1234 5678", true), field("발급지점", "강남역점")};
    list << c;

    Item d(QStringLiteral("wifi at home"));
    d.kind = ItemKind::wifi;
    d.username = QStringLiteral("admin");
    d.password = QStringLiteral("bank");
    d.notes = QStringLiteral("router: ipTIME (192.168.0.1)\n\tsecond line");
    d.extra = {field("SSID", "HOME-5G"), field("Security", "WPA2")};
    list << d;

    Item e {QString()};
    e.kind = ItemKind::note;
    e.notes = QString::fromUtf8("\U0001F511 key ring; ﬁnance ǅemo ΌΣΟΣ");
    e.urls = {QStringLiteral("ftp://files.site.test:21/x"), QStringLiteral("[::1]")};
    list << e;

    Item f(QStringLiteral("ISTANBUL office"));
    f.username = QStringLiteral("idil@mail.test");
    f.urls = {QStringLiteral("www.")};
    f.tags = {QStringLiteral("work"), QString()};
    f.notes = QStringLiteral("-dash start and under_score words");
    f.extra = {field("", ""), field("Door code", "4471")};
    list << f;

    Item g(QString::fromUtf8("Ｆｕｌｌ width"));
    g.username = QString::fromUtf8("ＡＢＣ");
    g.notes = QString::fromUtf8("ｆｕｌｌ notes and Ⅻ numerals ½");
    list << g;
    return list;
}

inline std::string scores(const QList<Item>& items, const std::function<std::optional<int>(const Item&)>& rank)
{
    std::string line;
    for (const Item& item : items) {
        const auto score = rank(item);
        // A score of 2 becomes '2'. One character per item holds for scores 0 to 9; 10 would give
        // ':'.
        line += score ? char('0' + *score) : '-';
    }
    return line;
}

// The tests unpack a row as [query, expected], by position, so the two fields must keep this
// order.
struct Row
{
    const char* query;
    std::string expected;
};

#include "SearchRankTableRows.inc"

} // namespace searchTable
