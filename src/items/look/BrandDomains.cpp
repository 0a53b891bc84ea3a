/*
 * Finds a website domain for a title by searching it for known brand keywords in a fixed table.
 * The search ignores case, and the first entry that matches decides.
 */
#include "items/look/BrandDomains.h"

namespace {

// Keywords are written in lower case because the title is lowered before the comparison; one with
// a capital letter would never match.
struct Brand
{
    const char16_t* keyword;
    const char* domain;
};

// Order matters: a longer name comes before the shorter one it contains.
constexpr Brand kBrands[] = {
    {u"카카오뱅크", "kakaobank.com"},
    {u"토스뱅크", "tossbank.com"},
    {u"케이뱅크", "kbanknow.com"},
    {u"현대백화점", "ehyundai.com"},
    {u"신세계", "shinsegae.com"},
    {u"롯데", "lottecard.co.kr"},
    {u"신한", "shinhancard.com"},
    {u"국민", "kbcard.com"},
    {u"kb", "kbcard.com"},
    {u"현대", "hyundaicard.com"},
    {u"삼성", "samsungcard.com"},
    {u"하나", "hanacard.co.kr"},
    {u"우리", "wooricard.com"},
    {u"토스", "toss.im"},
    {u"카카오", "kakaobank.com"},
    {u"ibk", "ibk.co.kr"},
    {u"기업", "ibk.co.kr"},
    {u"bc", "bccard.com"},
    {u"비씨", "bccard.com"},
    {u"농협", "nonghyup.com"},
    {u"nh", "nonghyup.com"},
    {u"씨티", "citibank.co.kr"},
    {u"경남", "knbank.co.kr"},
    {u"부산", "busanbank.co.kr"},
    {u"대구", "dgb.co.kr"},
    {u"새마을", "kfcc.co.kr"},
    {u"우체국", "epostbank.go.kr"},
    {u"수협", "suhyup-bank.com"},
    {u"sc제일", "standardchartered.co.kr"},
    {u"visa", "visa.com"},
    {u"mastercard", "mastercard.com"},
    {u"amex", "americanexpress.com"},
    {u"chase", "chase.com"},
    {u"bank of america", "bankofamerica.com"},
    {u"wells", "wellsfargo.com"},
};

} // namespace

std::optional<QString> brandDomain(const QString& title)
{
    const QString lower = title.toLower();
    // The keyword may stand anywhere in the title. "토스뱅크 통장" stops at 토스뱅크 and gives tossbank.com;
    // were 토스 listed earlier, it would give toss.im. An empty title matches no entry.
    for (const Brand& brand : kBrands) {
        if (lower.contains(QString::fromUtf16(brand.keyword))) {
            return QString::fromLatin1(brand.domain);
        }
    }
    return std::nullopt;
}
