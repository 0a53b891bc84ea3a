#include "shared/AutofillSharedHosts.h"

#include <gtest/gtest.h>

namespace {

using namespace AutofillShared;

struct Case
{
    const char* input;
    const char* expected;
};

TEST(AutofillSharedHosts, NormalizedHost)
{
    const Case cases[] = {
        {"WWW.Shop.TEST", "shop.test"},
        {"https://www.shop.test:8443/account/login?next=%2F", "shop.test"},
        {"192.168.0.10:8080", "192.168.0.10"},
        {"www.www.shop.test", "www.shop.test"},
        {"", ""},
        {"ftp://files.shop.test", "files.shop.test"},
        {"shop.test/path", "shop.test"},
        {"https://user:secret@Mail.Shop.TEST/", "mail.shop.test"},
        {"https://[::1]:8080/", "::1"},
        // Not a URL: the text itself, lower-cased, untrimmed.
        {" Shop.Test", " shop.test"},
        {"WWW.bad host", "bad host"},
        {"https://", "https://"},
        // International names compare in their ASCII form whichever way they were written.
        {"https://비밀.테스트/", "xn--pg3bl5b.xn--9t4b11yi5a"},
        {"xn--pg3bl5b.xn--9t4b11yi5a", "xn--pg3bl5b.xn--9t4b11yi5a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedHost(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

TEST(AutofillSharedHosts, RegistrableDomain)
{
    const Case cases[] = {
        {"192.168.0.10", "192.168.0.10"},
        {"shop.test", "shop.test"},
        {"a.b.shop.test", "shop.test"},
        {"a.b.co.kr", "b.co.kr"},
        {"a.b.de", "b.de"},
        {"a.co.uk", "a.co.uk"},
        {"mail.go.kr", "mail.go.kr"},
        {"x.a.go.kr", "a.go.kr"},
        {"x.a.CO.kr", "CO.kr"}, // the second-level list is case-sensitive
        {"x.a.gov.test", "gov.test"}, // only under a two-letter last label
        {"fe80::1:2:3", "fe80::1:2:3"},
        {"a.b.shop.test.", "shop.test"}, // empty labels add nothing
        {"a..shop.test", "shop.test"},
        {"shop..test", "shop..test"}, // two labels: unchanged
        {"1.2.3.4", "1.2.3.4"},
        {"-1.+2.3", "-1.+2.3"},
        {"1.2.3.shop", "3.shop"},
        {"1.2.99999999999999999999", "2.99999999999999999999"}, // beyond 64 bits is not a number
        {"1.+.3", "+.3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registrableDomain(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

Entry entryFor(QStringList urls, const QString& username = QString())
{
    Entry e;
    e.id = QUuid::createUuid();
    e.username = username;
    e.urls = std::move(urls);
    return e;
}

TEST(AutofillSharedHosts, EntryMatchesHost)
{
    struct MatchCase
    {
        QStringList urls;
        const char* site;
        bool matches;
    };
    const MatchCase cases[] = {
        {{u"shop.test"_qs}, "shop.test", true},
        {{u"shop.test"_qs}, "login.shop.test", true},
        {{u"shop.test"_qs}, "https://www.shop.test/cart?x=1", true},
        {{u"login.shop.test"_qs}, "shop.test", true},
        {{u"login.shop.test"_qs}, "mail.shop.test", true},
        {{u"a.b.co.kr"_qs}, "c.b.co.kr", true},
        {{u"a.b.co.kr"_qs}, "c.d.co.kr", false},
        {{u"10.0.0.1"_qs}, "10.0.0.1", true},
        {{u"10.0.0.1"_qs}, "10.0.0.2", false},
        {{u"10.0.0.1"_qs}, "1.10.0.0.1", true},
        {{u"shop.test"_qs}, "other.test", false},
        {{u"shop.test"_qs}, "myshop.test", false},
        {{u"HTTPS://WWW.SHOP.TEST/x"_qs}, "Shop.Test", true},
        {{u"other.test"_qs, u"shop.test"_qs}, "shop.test", true},
        {{}, "shop.test", false},
        {{u"shop.test"_qs}, "", false},
        // An empty stored host matches nothing, also a site that ends in a dot.
        {{u""_qs}, "shop.test", false},
        {{u""_qs}, "shop.test.", false},
        {{u"www."_qs}, "shop.test.", false},
        {{u""_qs, u"shop.test"_qs}, "mail.shop.test.", true},
        {{u""_qs}, "mail.shop.test.", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(entryMatchesHost(entryFor(c.urls), QString::fromUtf8(c.site)), c.matches)
            << c.urls.join(u',').toStdString() << " vs " << c.site;
    }
}

TEST(AutofillSharedHosts, EntryMatchesLoginNeedsTheExactUsername)
{
    const Entry entry = entryFor({u"https://shop.test"_qs}, u"Kim"_qs);
    NewLogin login {QUuid::createUuid(), u"login.shop.test"_qs, u"Shop"_qs, u"Kim"_qs, u"pw"_qs};
    EXPECT_TRUE(entryMatchesLogin(entry, login));
    login.username = u"kim"_qs;
    EXPECT_FALSE(entryMatchesLogin(entry, login));
    login.username = u"Kim"_qs;
    login.site = u"other.test"_qs;
    EXPECT_FALSE(entryMatchesLogin(entry, login));
}

TEST(AutofillSharedHosts, FirstEntryWithIdComparesUpperCaseText)
{
    Entry a = entryFor({u"a.test"_qs});
    Entry b = entryFor({u"b.test"_qs});
    Entry b2 = b;
    b2.title = u"second"_qs;
    const QList<Entry> entries {a, b, b2};
    const QString upper = Json::uuidText(b.id);
    EXPECT_EQ(firstEntry(entries, upper), b);
    EXPECT_FALSE(firstEntry(entries, upper.toLower()));
    EXPECT_FALSE(firstEntry(entries, QString()));
    EXPECT_FALSE(firstEntry({}, upper));
}

} // namespace
