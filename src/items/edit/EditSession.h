#pragma once

#include "core/VaultInfo.h"
#include "shared/items/Item.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSet>
#include <QString>
#include <QUuid>
#include <functional>
#include <optional>
#include <utility>

// The working copy of the item edit form and every rule of the form: which rows show, the website
// field, custom fields, added and removed files, and what "완료" and "삭제" hand to the store.
class EditSession
{
public:
    using AddedFile = std::pair<Attachment, QByteArray>;

    // What the form reads of the store.
    struct StoreView
    {
        QList<VaultInfo> vaults;
        QSet<QUuid> storedIDs; // every item of the store, the trash included
        std::optional<QString> myVaultKey;
        // The vault key the store suggests for a username, if any.
        std::function<std::optional<QString>(const QString& username)> suggestedVaultKey;
    };

    // What "완료" hands to Vault::save, and "삭제" to Vault::trash.
    struct Outcome
    {
        Item item;
        QList<AddedFile> added;
        QList<Attachment> removed;
    };

    // Which rows the form shows now.
    struct Rows
    {
        bool owner = false;
        QString titleLabel;
        bool notesEditor = false; // note and document: one big editor instead of rows a to g
        bool username = false;
        bool password = false;
        bool oneTimeCode = false;
        QList<Field> fields; // the custom fields the form shows
        bool addField = false;
        bool website = false;
        bool notesField = false;
        bool deleteButton = false;

        friend bool operator==(const Rows&, const Rows&) = default;
    };

    struct StrengthLine
    {
        QString text;
        QColor color;
    };

    EditSession(Item item, StoreView store);

    const Item& item() const { return m_item; }
    Item& item() { return m_item; }
    const QList<AddedFile>& newFiles() const { return m_newFiles; }
    const QList<Attachment>& removed() const { return m_removed; }
    const std::optional<QString>& fileError() const { return m_fileError; }
    bool isNew() const { return !m_store.storedIDs.contains(m_item.id); }

    Rows rows() const;
    bool canSave() const { return !m_item.title.isEmpty(); }
    // What Return does wherever it reaches the form: what "완료" does, and nothing while "완료" is
    // disabled. It never reaches "삭제" or "취소", whichever control has the focus.
    enum class ReturnKey
    {
        save,
        nothing,
    };
    ReturnKey returnKey() const { return canSave() ? ReturnKey::save : ReturnKey::nothing; }
    // Nothing while the password is empty.
    std::optional<StrengthLine> strengthLine() const;

    // A change of the kind picker after the first display: the kind's template follows.
    void setKind(ItemKind kind);
    // The "웹사이트" field: the first website; any change replaces the whole list.
    QString websiteText() const;
    void setWebsiteText(const QString& text);

    void addField();
    void removeField(const QUuid& id);
    void setFieldLabel(const QUuid& id, const QString& label);
    void setFieldValue(const QUuid& id, const QString& value);

    // Reads a chosen file whole; a failure leaves its name in fileError.
    void addFile(const QString& path);
    void setFileError(const QString& error) { m_fileError = error; }
    void removeAttachment(const QUuid& id);

    Outcome save() const;
    // Hands "완료"'s outcome (or "삭제"'s) to the store, which answers whether it wrote it. False when
    // it could not (a full disk): the form stays open, holding everything, and saveError says why.
    bool handTo(const std::function<bool(const Outcome&)>& store, const Outcome& outcome);
    const std::optional<QString>& saveError() const { return m_saveError; }
    // The form as it stands, empty fields kept: the store trashes it with these edits.
    Outcome forTrash() const;

private:
    Item m_item;
    StoreView m_store;
    QList<AddedFile> m_newFiles;
    QList<Attachment> m_removed;
    std::optional<QString> m_fileError;
    std::optional<QString> m_saveError;
};
