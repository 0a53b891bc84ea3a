// The texts of an item read from a document share one block; each must still behave as a text of
// its own.
#include "shared/items/ItemDom.h"

#include <gtest/gtest.h>

namespace {

std::optional<Item> readItem(const QByteArray& bytes)
{
    static simdjson::dom::parser parser = ItemDom::makeParser();
    simdjson::dom::element root;
    if (ItemDom::parse(parser, bytes).get(root)) {
        ADD_FAILURE() << "not parsed: " << bytes.toStdString();
        return std::nullopt;
    }
    return ItemDom::item(root);
}

const QByteArray kDocument
    = R"({"id":"01234567-89ab-cdef-0123-456789abcdef","vaultID":"vault-1|o","title":"은행 카드",)"
      R"("username":"","password":"p\u0000w","totp":"\ufeffstart","urls":["https://a.test/","😀"],)"
      R"("notes":"줄\n바꿈","extra":[{"id":"01234567-89ab-cdef-0123-456789abcdef","label":"핀",)"
      R"("value":"1234","secret":true}],"tags":["여행",""],"passwordHistory":["old"],)"
      R"("attachments":[{"id":"01234567-89ab-cdef-0123-456789abcdef","name":"scan.pdf","size":3}],)"
      R"("passkeys":[{"rpID":"a.test","userName":"me","userHandle":"AA==","credentialID":"AAE=",)"
      R"("privateKey":"","created":5}],"apps":["app"],"created":1,"modified":2})";

TEST(ItemDom, TextsReadAsUtf8AndEndInANul)
{
    const auto item = readItem(kDocument);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, QStringLiteral("은행 카드"));
    EXPECT_FALSE(item->username.isNull()); // empty, as fromUtf8 makes it
    EXPECT_TRUE(item->username.isEmpty());
    EXPECT_EQ(item->password, QStringView(u"p\u0000w", 3).toString());
    // A leading U+FEFF is a character of the text, not a byte order mark to drop.
    EXPECT_EQ(item->totp, QString(QChar(0xFEFF)) + QStringLiteral("start"));
    EXPECT_EQ(item->urls, QStringList({QStringLiteral("https://a.test/"), QStringLiteral("😀")}));
    EXPECT_EQ(item->notes, QStringLiteral("줄\n바꿈"));
    EXPECT_EQ(item->tags, QStringList({QStringLiteral("여행"), QString()}));
    ASSERT_EQ(item->extra.size(), 1);
    EXPECT_EQ(item->extra[0].label, QStringLiteral("핀"));
    ASSERT_EQ(item->attachments.size(), 1);
    EXPECT_EQ(item->attachments[0].name, QStringLiteral("scan.pdf"));
    ASSERT_EQ(item->passkeys.size(), 1);
    EXPECT_EQ(item->passkeys[0].rpID, QStringLiteral("a.test"));
    EXPECT_EQ(item->passkeys[0].userName, QStringLiteral("me"));
    for (const QString* text : {&item->vaultID, &item->title, &item->password, &item->totp, &item->urls[1],
             &item->notes, &item->extra[0].value, &item->passwordHistory[0], &item->apps[0]}) {
        EXPECT_EQ(text->utf16()[text->size()], 0) << text->toStdString();
    }
}

TEST(ItemDom, ChangingOneTextLeavesTheOthers)
{
    auto item = readItem(kDocument);
    ASSERT_TRUE(item);
    const Item before = *item;
    item->title.append(QStringLiteral(" 더 긴 제목을 덧붙임"));
    item->title[0] = u'X';
    item->username.append(QStringLiteral("new"));
    item->notes.prepend(QStringLiteral("앞"));
    item->password.data()[0] = u'P';
    item->urls[0].resize(4);
    item->urls[0].append(QStringLiteral("s://b.test/and more"));
    item->extra[0].value.replace(QStringLiteral("23"), QStringLiteral("-"));
    EXPECT_EQ(item->title, QStringLiteral("X행 카드 더 긴 제목을 덧붙임"));
    EXPECT_EQ(item->username, QStringLiteral("new"));
    EXPECT_EQ(item->notes, QStringLiteral("앞줄\n바꿈"));
    EXPECT_EQ(item->password, QStringView(u"P\u0000w", 3).toString());
    EXPECT_EQ(item->urls[0], QStringLiteral("https://b.test/and more"));
    EXPECT_EQ(item->extra[0].value, QStringLiteral("1-4"));
    // What was read before the changes still reads as it did.
    EXPECT_EQ(before.title, QStringLiteral("은행 카드"));
    EXPECT_EQ(before.password, QStringView(u"p\u0000w", 3).toString());
    EXPECT_EQ(before.urls[0], QStringLiteral("https://a.test/"));
    EXPECT_EQ(before.notes, QStringLiteral("줄\n바꿈"));
    EXPECT_EQ(before.extra[0].value, QStringLiteral("1234"));
    EXPECT_EQ(before.vaultID, item->vaultID);
}

TEST(ItemDom, ATextOutlivesItsItem)
{
    QString kept;
    QString grown;
    {
        const auto item = readItem(kDocument);
        ASSERT_TRUE(item);
        kept = item->notes;
        grown = item->title;
    }
    // The other texts of the block are gone; the last holders write where they stood.
    grown.append(QStringLiteral(" 그리고 더 많은 글자들로 앞선 자리를 넘어서도록"));
    grown.prepend(u'>');
    kept.append(u'!');
    EXPECT_EQ(grown, QStringLiteral(">은행 카드 그리고 더 많은 글자들로 앞선 자리를 넘어서도록"));
    EXPECT_EQ(kept, QStringLiteral("줄\n바꿈!"));
    EXPECT_EQ(grown.utf16()[grown.size()], 0);
    EXPECT_EQ(kept.utf16()[kept.size()], 0);
}

// Repeated and unknown members take no room they do not use, and a text beyond the counted room
// (none is, but the reader must not write past its block) reads right.
TEST(ItemDom, RepeatedAndUnknownMembersReadRight)
{
    const auto item = readItem(R"({"title":"first","title":"둘째","later":"x","notes":["not text"],"notes":"끝",)"
                               R"("urls":"not a list","tags":[1,"a"],"created":1,"modified":2})");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->title, QStringLiteral("둘째"));
    EXPECT_EQ(item->notes, QStringLiteral("끝"));
    EXPECT_TRUE(item->urls.isEmpty());
    EXPECT_TRUE(item->tags.isEmpty());
}

} // namespace
