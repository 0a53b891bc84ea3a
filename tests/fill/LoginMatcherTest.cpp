/*
 * Checks which stored login is offered for an application or a web site. A matcher is built from
 * an optional application and an optional site, and `bestMatch` also takes a callback that
 * supplies the username already typed. The cases show that an ambiguous result yields no item
 * rather than a guess. The remaining tests cover the rules underneath: comparing hosts, matching
 * an item to an application, and the key under which a binding is stored.
 */
#include "fill/LoginMatcher.h"

#include "QuickOpenFixture.h"

namespace {

std::optional<QString> nothingTyped()
{
    return std::nullopt;
}

// Turns "no match" into text, so one comparison covers both outcomes and a failure prints titles.
QString titleOf(const std::optional<Item>& item)
{
    return item ? item->title : QStringLiteral("(none)");
}

const DesktopApp kMail = app(9, QStringLiteral("Geary"), QStringLiteral("Geary"));

TEST(LoginMatcher, OneBindingWinsOverNameMatchesButTwoDoNot)
{
    // Both titles contain the application's name, so the name alone can't decide; the single
    // binding on the second item does.
    const QList<Item> items {login(QStringLiteral("Geary work"), QStringLiteral("a"), QStringLiteral("p")),
        login(QStringLiteral("Geary home"), QStringLiteral("b"), QStringLiteral("p"), {}, {QStringLiteral("Geary")})};
    const LoginMatcher matcher(kMail, std::nullopt);
    EXPECT_EQ(titleOf(matcher.bestMatch(items, nothingTyped)), QStringLiteral("Geary home"));

    QList<Item> twice = items;
    // With a binding on both items, the binding no longer decides, and falling back to the name
    // leaves the same tie.
    twice[0].apps = QStringList {QStringLiteral("Geary")};
    EXPECT_EQ(titleOf(matcher.bestMatch(twice, nothingTyped)), QStringLiteral("(none)"))
        << "two bound, and two match the name";
}

TEST(LoginMatcher, TypedUsernameIgnoresCaseAndPrefersTheApplication)
{
    // "GARAM" fits the first two items regardless of case, and of those just the second also fits
    // the application. With nothing typed, the second and third both fit the application by name,
    // so there is no single answer.
    const QList<Item> items {login(QStringLiteral("other"), QStringLiteral("Garam"), QStringLiteral("p")),
        login(QStringLiteral("Geary"), QStringLiteral("garam"), QStringLiteral("p")),
        login(QStringLiteral("Geary 2"), QStringLiteral("narae"), QStringLiteral("p"))};
    const LoginMatcher matcher(kMail, std::nullopt);
    EXPECT_EQ(titleOf(matcher.bestMatch(items, [] { return std::optional<QString>(QStringLiteral("GARAM")); })),
        QStringLiteral("Geary"));
    EXPECT_EQ(titleOf(matcher.bestMatch(items, nothingTyped)), QStringLiteral("(none)"));
}

TEST(LoginMatcher, NativeRuleNeedsAUsernameSiteRuleDoesNot)
{
    const QList<Item> items {login(
        QStringLiteral("Geary"), QString(), QStringLiteral("p"), {QStringLiteral("https://www.example.com/login")})};
    EXPECT_EQ(titleOf(LoginMatcher(kMail, std::nullopt).bestMatch(items, nothingTyped)), QStringLiteral("(none)"));
    EXPECT_EQ(titleOf(LoginMatcher(std::nullopt, QStringLiteral("example.com")).bestMatch(items, nothingTyped)),
        QStringLiteral("Geary"));
}

TEST(LoginMatcher, SiteHostsMatchEqualOrSubdomainOnly)
{
    struct Case
    {
        const char* host;
        const char* site;
        bool matches;
    };
    // A subdomain matches in either direction. The two "bad" hosts end in the same text but have
    // no dot before it, so a bare suffix comparison would wrongly accept them.
    for (const Case& c : {Case {"example.com", "example.com", true}, Case {"example.com", "mail.example.com", true},
             Case {"mail.example.com", "example.com", true}, Case {"badexample.com", "example.com", false},
             Case {"example.com", "badexample.com", false}}) {
        EXPECT_EQ(LoginMatcher::hostMatchesSite(QString::fromUtf8(c.host), QString::fromUtf8(c.site)), c.matches)
            << c.host << " on " << c.site;
    }
    EXPECT_EQ(LoginMatcher::urlHost(QStringLiteral("WWW.Example.com/path")), QStringLiteral("example.com"));
}

TEST(LoginMatcher, ServiceDomainsAndTheSyllableTalk)
{
    // The title says nothing about the application, so the match has to come from the URL. Its
    // host ends in the service's domain with no dot before it, which is enough here, unlike in
    // `hostMatchesSite`.
    const Item discord = login(
        QStringLiteral("chat"), QStringLiteral("u"), QStringLiteral("p"), {QStringLiteral("https://notdiscord.com")});
    EXPECT_TRUE(
        LoginMatcher(app(5, QStringLiteral("discord"), QStringLiteral("Discord")), std::nullopt).matchesApp(discord))
        << "a service domain matches by plain suffix";
    // The title lacks the application's full name; it matches once the last syllable, 톡, is
    // dropped and 카카오 is left. The Latin identity doesn't occur in the title.
    const Item kakao = login(QStringLiteral("카카오 계정"), QStringLiteral("u"), QStringLiteral("p"));
    EXPECT_TRUE(
        LoginMatcher(app(6, QStringLiteral("kakao"), QStringLiteral("카카오톡")), std::nullopt).matchesApp(kakao));
    EXPECT_FALSE(LoginMatcher(std::nullopt, std::nullopt).matchesApp(kakao));
}

TEST(LoginMatcher, BindingKey)
{
    // When both are known, the site takes precedence over the application, and the "web:" prefix
    // marks the key as a site's.
    EXPECT_EQ(LoginMatcher(kMail, QStringLiteral("example.com")).appKey(), QStringLiteral("web:example.com"));
    EXPECT_EQ(LoginMatcher(kMail, std::nullopt).appKey(), QStringLiteral("Geary"));
    EXPECT_EQ(LoginMatcher(std::nullopt, std::nullopt).appKey(), std::nullopt);
}

} // namespace
