#include "shared/browser/AutofillSharedHosts.h"

#include <gtest/gtest.h>
#include <random>
#include <string>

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
        // Hosts as written: nothing number-like is read as another spelling of an IPv4 address.
        {"https://010.0.0.1/", "010.0.0.1"},
        {"012.0.0.1", "012.0.0.1"},
        {"HTTPS://0X0A.0.0.1:8080/x", "0x0a.0.0.1"},
        {"https://167772161/", "167772161"},
        {"https://kim:pw@0177.1/", "0177.1"},
        {"10.0.0.1", "10.0.0.1"},
        {"http://www.010.0.0.1/", "010.0.0.1"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalizedHost(QString::fromUtf8(c.input)), QString::fromUtf8(c.expected)) << c.input;
    }
}

// Plain addresses are reduced without QUrl; every text must come out as QUrl reduces it.
TEST(AutofillSharedHosts, NormalizedHostAgreesWithQUrlOnTrickyAddresses)
{
    const std::string addresses[] = {
        "https://login.shop.test/",
        "HTTPS://WWW.SHOP.TEST/X?Y#Z",
        "shop.test",
        "www.shop.test:443",
        "https://www.shop.test:8443/account/login?next=%2F",
        "https://shop.test:0",
        "https://shop.test:65535/",
        "https://shop.test:65536/",
        "https://shop.test:080/",
        "https://shop.test:",
        "https://shop.test:8x",
        "https://shop.test::80",
        "shop.test:99999",
        "mailto:kim@shop.test",
        "kim@shop.test",
        "https://kim@shop.test/",
        "https://kim:pw@shop.test/",
        "https://kim:p@w@shop.test/",
        "https://@shop.test/",
        "https://k%41m@shop.test/",
        "https://kim!$&'()*+,;=:@shop.test",
        "https://[::1]:8080/",
        "https://[fe80::1%25eth0]/",
        "https://[v1.x]/",
        "https://[::1/",
        "https://127.0.0.1/",
        "https://127.1/",
        "https://0x7f.0.0.1/",
        "https://0177.0.0.1/",
        "https://1.0x7f/",
        "https://10.0.0.0xa/",
        "https://a.0x1/",
        "https://4294967295/",
        "https://4294967296/",
        "https://1.2.3.4.5/",
        "https://cafe.be/",
        "https://a.1/",
        "https://1a.test/",
        "https://123.test/",
        "https://a.b.123/",
        "https://shop.test./",
        "https://.shop.test/",
        "https://shop..test/",
        "https://-shop.test/",
        "https://shop-.test/",
        "https://sh--op.test/",
        "https://xn--pg3bl5b.test/",
        "https://XN--PG3BL5B.xn--9t4b11yi5a/",
        "https://xn--zz.test/",
        "https://ab--cd.test/",
        "https://a_b.test/",
        "https://a%62c.test/",
        "https://a b.test/",
        "https://비밀.테스트/",
        "비밀.테스트",
        "https://ß.test/",
        "https://Ⓢhop.test/",
        "https://shop。test/",
        "https://shop.test/비밀",
        "https://shop.test/a b",
        "https://shop.test/%zz",
        "https://shop.test/%4",
        "https://shop.test/%41%2f",
        "https://shop.test/[x]",
        "https://shop.test/{x}",
        "https://shop.test/a|b",
        "https://shop.test/a\\b",
        "https://shop.test/a^b",
        "https://shop.test/a`b",
        "https://shop.test/a\"b",
        "https://shop.test/<b>",
        "https://shop.test/#a#b",
        "https://shop.test/?q=a?b/c:d@e",
        "https://shop.test#frag",
        "https://shop.test?q",
        "https://shop.test/~a_b-c.d!",
        "shop.test/?u=https://other.test",
        "https://a.test/r?u=https://b.test",
        "://shop.test",
        "1https://shop.test",
        "a+b.c-d://shop.test",
        "ht_tp://shop.test",
        "file:///etc/passwd",
        "file://host/path",
        "https:///path",
        "https://",
        "https:",
        "//shop.test",
        "/shop.test",
        "?shop.test",
        "#shop.test",
        "",
        " ",
        " shop.test",
        "shop.test ",
        "shop.test\t",
        "\tshop.test",
        "shop.test\n",
        "WWW.bad host",
        "www.",
        "www",
        "WWW.WWW.shop.test",
        "https://www./",
        "https://www.www/",
        "https://www.1.2.3.4/",
        "https://w.shop.test/",
        "localhost",
        "LOCALHOST:3000",
        "https://" + std::string(63, 'a') + ".test/",
        "https://" + std::string(64, 'a') + ".test/",
        "https://" + std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "."
            + std::string(62, 'd') + ".test/",
        "https://" + std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "."
            + std::string(70, 'd') + "/",
        "https://shop.test\x7f/",
        "https://shop.test/\x01",
        std::string("https://sh\0op.test/", 19),
    };
    for (const std::string& address : addresses) {
        const QString text = QString::fromUtf8(address.data(), qsizetype(address.size()));
        EXPECT_EQ(normalizedHost(text), normalizedHostThroughUrl(text)) << address;
    }
}

// Many more from pieces, in a fixed order: the same texts on every run.
TEST(AutofillSharedHosts, NormalizedHostAgreesWithQUrlOnAddressesMadeOfPieces)
{
    const std::vector<std::vector<const char*>> pieces = {
        {"", "https://", "HTTP://", "ftp://", "a+b://", "1x://", "://", "https:/", "https:"},
        {"", "kim@", "kim:pw@", "@", "k@m@", "%41@", "k m@", "김@"},
        {"shop.test", "WWW.Shop.TEST", "www.", "a..b", ".a.test", "a.test.", "-a.test", "a-.test", "xn--pg3bl5b.test",
            "ab--c.test", "127.0.0.1", "1.2", "0x7f.1", "1.0x7f", "cafe.be", "a.1", "a_b.test", "[::1]", "[v1.x]",
            "비밀.테스트", "ß.test", "", "a", "LOCALHOST", "1.2.3.shop", "sub.shop.co.kr"},
        {"", ":", ":0", ":80", ":080", ":65535", ":65536", ":x", "::1"},
        {"", "/", "/a/b", "?q=1", "#f", "#a#b", "/%2F", "/%zz", "/a b", "/[x]", "/{", "?x=http://y", "/\\", "/비밀"},
    };
    std::mt19937 random(20261216);
    for (int i = 0; i < 20000; ++i) {
        std::string address;
        for (const auto& choices : pieces) {
            address += choices[random() % choices.size()];
        }
        const QString text = QString::fromUtf8(address);
        ASSERT_EQ(normalizedHost(text), normalizedHostThroughUrl(text)) << address;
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
        {"0x0a.0.0.1", "0x0a.0.0.1"}, // hexadecimal labels read as numbers too
        {"0x0a.0.0.0X1F", "0x0a.0.0.0X1F"},
        {"a.b.0xz", "b.0xz"},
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
        const char* site {};
        bool matches {};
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
        // Compared as written: another spelling of the same number is another host.
        {{u"10.0.0.1"_qs}, "012.0.0.1", false},
        {{u"10.0.0.1"_qs}, "https://0xa.0.0.1/", false},
        {{u"10.0.0.1"_qs}, "167772161", false},
        {{u"010.0.0.1"_qs}, "8.0.0.1", false},
        {{u"010.0.0.1"_qs}, "https://010.0.0.1/login", true},
        {{u"0x0b.0.0.1"_qs}, "0x0a.0.0.1", false},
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
