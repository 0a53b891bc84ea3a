#pragma once

#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// One line of a card in the item detail.
struct DetailRow
{
    enum class Role
    {
        username,
        password,
        oneTimeCode,
        website,
        field,
        passkey,
        file,
        history,
    };

    Role role = Role::field;
    QString label;
    QString value; // the real text; masking is the model's displayValue
    bool secret = false; // masked until shown
    bool dividerAbove = false;
    // What a click copies, under which toast label; nothing for rows without a click.
    std::optional<QString> copyText;
    QString copyLabel;
    std::optional<QUrl> link; // websites that the desktop may open
    QString trailing; // passkey date, file size
    std::optional<Attachment> attachment;

    friend bool operator==(const DetailRow&, const DetailRow&) = default;
};

// What the item detail shows of one item and how: rows, dividers, masks and marks. The view draws
// these; every rule lives here.
class ItemDetailModel
{
public:
    ItemDetailModel(Item item, bool alwaysShow);

    const Item& item() const { return m_item; }

    // Reveal state: one switch for the password and every secret field.
    bool alwaysShow() const { return m_alwaysShow; }
    bool revealed() const { return m_reveal; }
    void toggleReveal() { m_reveal = !m_reveal; }
    bool shown() const { return m_reveal || m_alwaysShow; }
    bool hasEyeButton() const { return !m_alwaysShow; }
    // The text a row shows now: secrets masked unless shown.
    QString displayValue(const DetailRow& row) const;
    // True when the row's value shows in the monospaced face.
    bool monospaced(const DetailRow& row) const;
    // Letter spacing of the row's value in points.
    double tracking(const DetailRow& row) const;

    // Sections, each empty when absent.
    int credentialCount() const;
    QList<DetailRow> credentialRows() const;
    QList<DetailRow> fieldRows() const;
    QList<DetailRow> passkeyRows() const;
    QList<Attachment> pictures() const;
    QList<DetailRow> fileRows() const;
    bool notesHaveHeader() const { return m_item.kind != ItemKind::note; }
    QString historyTitle() const;
    QList<DetailRow> historyRows() const;
    QString modifiedLine() const;
    QString createdLine() const;

    // Bullets for a masked text: one per user-perceived character, at least 8 and at most 16.
    static QString masked(const QString& text);
    // The strength pill of the password row: scores 0 to 2 only.
    static std::optional<QString> strengthPill(const QString& password);
    static QString strengthLabel(int score);
    static bool isPicture(const QString& fileName);
    // The row of one stored website, or nothing when it makes no address.
    static std::optional<DetailRow> websiteRow(const QString& entry);
    // A file size as the attachments list shows it.
    static QString byteCount(qint64 bytes);

private:
    Item m_item;
    bool m_alwaysShow;
    bool m_reveal = false;
};
