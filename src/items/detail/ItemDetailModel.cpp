/*
 * Turns one item into the rows, labels and texts of its detail page, without touching a widget.
 * The row builders read the item and return DetailRow values that hold the real text.
 * displayValue(), monospaced() and tracking() then choose the look of a row from its role, its
 * secret flag and the shared reveal state. Rows don't change when that state flips, so a caller
 * has to ask those three again after toggleReveal().
 */
#include "items/detail/ItemDetailModel.h"

#include "shared/Text.h"
#include "shared/items/PasswordGenerator.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>

namespace {

const QString kBullet = QStringLiteral("\u2022");

QDateTime localTime(const Date& date)
{
    // Seconds become whole milliseconds, 1.5 giving 1500, and the result is read in the machine's
    // time zone, so the day shown can differ between zones.
    return QDateTime::fromMSecsSinceEpoch(qint64(date.unix() * 1000.0));
}

QLocale korean()
{
    // A fixed locale keeps dates and numbers in Korean form whatever the desktop's language is.
    return QLocale(QLocale::Korean, QLocale::SouthKorea);
}

QString fileExtension(const QString& name)
{
    // Only the part after the last slash counts, so "v1.2/readme" has no extension, while
    // "a/b.tar.gz" gives "gz".
    const QString last = name.section(QLatin1Char('/'), -1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    return dot > 0 ? last.mid(dot + 1) : QString();
}

} // namespace

ItemDetailModel::ItemDetailModel(Item item, bool alwaysShow)
    : m_item(std::move(item))
    , m_alwaysShow(alwaysShow)
{ }

QString ItemDetailModel::masked(const QString& text)
{
    // Five characters give 8 bullets, twelve give 12 and forty give 16, so the mask doesn't tell
    // the length of very short or very long secrets.
    const qsizetype count = std::clamp<qsizetype>(Text::characterCount(text), 8, 16);
    return kBullet.repeated(count);
}

QString ItemDetailModel::displayValue(const DetailRow& row) const
{
    return row.secret && !shown() ? masked(row.value) : row.value;
}

bool ItemDetailModel::monospaced(const DetailRow& row) const
{
    // Old passwords use the monospaced face in either reveal state; secrets use it only while
    // readable, so bullets keep the body face.
    if (row.role == DetailRow::Role::history) {
        return true;
    }
    return row.secret && shown();
}

double ItemDetailModel::tracking(const DetailRow& row) const
{
    // One point of spacing spreads the password's bullets; the readable password and secret fields
    // get none.
    return row.role == DetailRow::Role::password && !shown() ? 1.0 : 0.0;
}

int ItemDetailModel::credentialCount() const
{
    // Tells the view whether the credentials card is needed. A user name, a password and two
    // addresses count as 4.
    int count = int(m_item.urls.size());
    for (const QString* text : {&m_item.username, &m_item.password, &m_item.totp}) {
        count += text->isEmpty() ? 0 : 1;
    }
    return count;
}

QList<DetailRow> ItemDetailModel::credentialRows() const
{
    QList<DetailRow> rows;
    if (!m_item.username.isEmpty()) {
        DetailRow row;
        row.role = DetailRow::Role::username;
        row.label = QStringLiteral("사용자 이름");
        row.value = m_item.username;
        row.copyText = m_item.username;
        row.copyLabel = row.label;
        rows.append(row);
    }
    if (!m_item.password.isEmpty()) {
        DetailRow row;
        row.role = DetailRow::Role::password;
        row.label = QStringLiteral("비밀번호");
        row.value = m_item.password;
        row.secret = true;
        row.dividerAbove = !m_item.username.isEmpty();
        row.copyText = m_item.password;
        row.copyLabel = row.label;
        rows.append(row);
    }
    if (!m_item.totp.isEmpty()) {
        DetailRow row;
        row.role = DetailRow::Role::oneTimeCode;
        row.label = QStringLiteral("일회용 코드");
        // The value here is the stored secret, not a code. copyText stays empty because the code
        // changes with time and has to be worked out at the click.
        row.value = m_item.totp;
        row.dividerAbove = true;
        row.copyLabel = row.label;
        rows.append(row);
    }
    for (const QString& entry : m_item.urls) {
        // Entries that make no valid address are left out.
        if (auto row = websiteRow(entry)) {
            row->dividerAbove = true;
            rows.append(*row);
        }
    }
    return rows;
}

std::optional<DetailRow> ItemDetailModel::websiteRow(const QString& entry)
{
    const QString address = entry.contains(QStringLiteral("://")) ? entry : QStringLiteral("https://") + entry;
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) {
        return std::nullopt;
    }
    DetailRow row;
    row.role = DetailRow::Role::website;
    row.label = QStringLiteral("웹사이트");
    const QString host = url.host(QUrl::FullyEncoded);
    row.value = host.isEmpty() ? entry : host;
    // A click copies the entry as stored, without the added scheme.
    row.copyText = entry;
    row.copyLabel = row.label;
    // Only web addresses go to the desktop's opener; "file:" or "javascript:" entries stay text.
    const QString scheme = url.scheme().toLower();
    if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !host.isEmpty()) {
        row.link = url;
    }
    return row;
}

QList<DetailRow> ItemDetailModel::fieldRows() const
{
    QList<DetailRow> rows;
    for (const Field& field : m_item.extra) {
        // An unset flag counts as false, so only fields explicitly marked true are skipped.
        if (field.form.value_or(false)) {
            continue;
        }
        DetailRow row;
        row.role = DetailRow::Role::field;
        // A single space keeps the label line in FieldRow, which hides an empty label, so unnamed
        // fields stay as tall as the others.
        row.label = field.label.isEmpty() ? QStringLiteral(" ") : field.label;
        row.value = field.value;
        row.secret = field.secret;
        // Testing the rows built so far, not the position in the item, keeps a divider off the
        // first row when earlier fields were skipped.
        row.dividerAbove = !rows.isEmpty();
        row.copyText = field.value;
        row.copyLabel = field.label;
        rows.append(row);
    }
    return rows;
}

QList<DetailRow> ItemDetailModel::passkeyRows() const
{
    QList<DetailRow> rows;
    for (const Passkey& passkey : m_item.passkeys) {
        DetailRow row;
        row.role = DetailRow::Role::passkey;
        row.label = passkey.rpID;
        row.value = passkey.userName;
        row.dividerAbove = !rows.isEmpty();
        row.trailing = korean().toString(localTime(passkey.created).date(), QStringLiteral("yyyy. M. d."));
        rows.append(row);
    }
    return rows;
}

bool ItemDetailModel::isPicture(const QString& fileName)
{
    static const QStringList kExtensions {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
        QStringLiteral("heic"), QStringLiteral("heif"), QStringLiteral("gif"), QStringLiteral("webp"),
        QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp")};
    // The list is lower case, so the extension is lowered first and "IMG.JPEG" counts as a
    // picture.
    return kExtensions.contains(fileExtension(fileName).toLower());
}

QList<Attachment> ItemDetailModel::pictures() const
{
    QList<Attachment> result;
    for (const Attachment& attachment : m_item.attachments) {
        if (isPicture(attachment.name)) {
            result.append(attachment);
        }
    }
    return result;
}

QList<DetailRow> ItemDetailModel::fileRows() const
{
    QList<DetailRow> rows;
    for (const Attachment& attachment : m_item.attachments) {
        // The same test as in pictures(), reversed, so an attachment lands in exactly one of the
        // two lists.
        if (isPicture(attachment.name)) {
            continue;
        }
        DetailRow row;
        row.role = DetailRow::Role::file;
        row.label = byteCount(attachment.size);
        row.value = attachment.name;
        row.dividerAbove = !rows.isEmpty();
        row.attachment = attachment;
        rows.append(row);
    }
    return rows;
}

QString ItemDetailModel::byteCount(qint64 bytes)
{
    if (bytes < 1000) {
        return QStringLiteral("%1바이트").arg(bytes);
    }
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes);
    // Starts below the first unit because the first division lands on KB. At least 1000 bytes
    // reach this point, so the loop runs at least once and the index is valid. For 1234567 the
    // value goes 1234.567, then 1.234567, and shows as "1.2 MB". The limit of 3 stops at TB, so
    // larger sizes just grow in number.
    int unit = -1;
    while (value >= 1000.0 && unit < 3) {
        value /= 1000.0;
        ++unit;
    }
    // Kilobytes in whole numbers, larger units with one decimal, as file managers show them.
    const int decimals = unit == 0 ? 0 : 1;
    return QStringLiteral("%1 %2").arg(korean().toString(value, 'f', decimals), QLatin1String(units[unit]));
}

QString ItemDetailModel::historyTitle() const
{
    return QStringLiteral("이전 비밀번호 %1개").arg(m_item.passwordHistory.size());
}

QList<DetailRow> ItemDetailModel::historyRows() const
{
    QList<DetailRow> rows;
    for (const QString& old : m_item.passwordHistory) {
        DetailRow row;
        row.role = DetailRow::Role::history;
        row.value = old;
        // These rows have no label and no secret flag, so displayValue() returns the text in
        // either reveal state.
        row.dividerAbove = !rows.isEmpty();
        row.copyText = old;
        row.copyLabel = QStringLiteral("이전 비밀번호");
        rows.append(row);
    }
    return rows;
}

QString ItemDetailModel::modifiedLine() const
{
    // AP with h gives the twelve-hour clock, so 14:07 reads "오후 2:07".
    return QStringLiteral("수정 ")
        + korean().toString(localTime(m_item.modified), QStringLiteral("yyyy년 M월 d일 AP h:mm"));
}

QString ItemDetailModel::createdLine() const
{
    return QStringLiteral("만든 날 ")
        + korean().toString(localTime(m_item.created).date(), QStringLiteral("yyyy년 M월 d일"));
}

QString ItemDetailModel::strengthLabel(int score)
{
    static const char16_t* kLabels[] = {u"매우 약함", u"약함", u"보통", u"강함", u"매우 강함"};
    // Clamping keeps the index inside the five labels: -1 reads as 0 and 7 as 4.
    return QString::fromUtf16(kLabels[std::clamp(score, 0, 4)]);
}

std::optional<QString> ItemDetailModel::strengthPill(const QString& password)
{
    const int score = passwordStrength(password);
    // Scores 3 and 4 get no pill, so a strong password adds no mark to its row.
    if (score > 2) {
        return std::nullopt;
    }
    return strengthLabel(score);
}
