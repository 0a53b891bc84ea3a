/*
 * Picks the password logins out of an item list, reports which are weak or share a password, and
 * prepares and reads the data of a breach lookup. weakAndReused counts normalised passwords in one
 * pass and fills its two lists in a second. rangeKey splits a password's hash into prefix and
 * suffix, and rangeSuffixes turns a reply into the set to look that suffix up in. Nothing is kept
 * between calls.
 */
#include "core/queries/SecurityReport.h"

#include "platform/secrets/Crypto.h"
#include "shared/items/PasswordGenerator.h"

#include <QHash>
#include <QStringDecoder>

bool SecurityReport::isPasswordItem(const Item& item)
{
    return !item.trashed && !item.archived && item.kind == ItemKind::login && !item.password.isEmpty();
}

SecurityReport::Report SecurityReport::weakAndReused(const QList<Item>& items)
{
    // Indices, not copies: an item is copied only into the lists it belongs to.
    QList<qsizetype> taking;
    // Grows in step with `taking`: keys[n] is the normalised password of the item at taking[n], so
    // the second pass need not normalise again.
    QList<QString> keys;
    QHash<QString, int> uses;
    taking.reserve(items.size());
    keys.reserve(items.size());
    uses.reserve(items.size());
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (isPasswordItem(items.at(i))) {
            taking.append(i);
            keys.append(items.at(i).password.normalized(QString::NormalizationForm_C));
            ++uses[keys.back()];
        }
    }
    Report report;
    report.weak.reserve(taking.size());
    report.reused.reserve(taking.size());
    for (qsizetype n = 0; n < taking.size(); ++n) {
        const Item& item = items.at(taking.at(n));
        if (passwordStrength(item.password) < 3) {
            report.weak.append(item);
        }
        // Needs the finished counts, so that the first holder of a shared password is listed too:
        // passwords a, b, a give items 0 and 2.
        if (uses.value(keys.at(n)) > 1) {
            report.reused.append(item);
        }
    }
    return report;
}

SecurityReport::RangeKey SecurityReport::rangeKey(const QString& password)
{
    const QString digest = QString::fromLatin1(Crypto::sha1(password.toUtf8()).toHex().toUpper());
    return {digest.left(5), digest.mid(5)};
}

std::optional<QSet<QString>> SecurityReport::rangeSuffixes(const QByteArray& body)
{
    // Stateless makes a sequence cut off at the end of the body an error instead of one held for a
    // later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    QSet<QString> suffixes;
    qsizetype start = 0;
    const auto takeLine = [&](qsizetype end) {
        // Drops empty lines, among them the one between the CR and LF of a CRLF pair.
        if (end > start) {
            const QStringView line = QStringView(text).mid(start, end - start);
            for (const QStringView field : line.tokenize(u':', Qt::SkipEmptyParts)) {
                suffixes.insert(field.toString());
                break;
            }
        }
        start = end + 1;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if ((c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029) {
            takeLine(i);
        }
    }
    // The last line may have no line end after it.
    takeLine(text.size());
    return suffixes;
}
