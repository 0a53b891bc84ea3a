/*
 * Holds an item while it is edited and works out from its current values what the form shows and
 * what the store receives. Edits go straight into the working item, while files are tracked in two
 * further lists: bodies added here and stored attachments to delete. save() and forTrash() bundle
 * these into an Outcome, and handTo() passes it on and records a refusal. Nothing reaches the
 * store before that.
 */
#include "items/edit/EditSession.h"

#include "core/VaultError.h"
#include "items/detail/ItemDetailModel.h"
#include "items/edit/KindTemplates.h"
#include "items/look/SystemColor.h"
#include "shared/items/PasswordGenerator.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>

EditSession::EditSession(Item item, StoreView store)
    : m_item(std::move(item))
    , m_store(std::move(store))
{ }

EditSession::Rows EditSession::rows() const
{
    Rows rows;
    rows.owner = m_store.vaults.size() >= 2;
    rows.titleLabel = m_item.kind == ItemKind::note ? QStringLiteral("제목") : QStringLiteral("이름");
    rows.deleteButton = !isNew();
    if (m_item.kind == ItemKind::note || m_item.kind == ItemKind::document) {
        rows.notesEditor = true;
        return rows;
    }
    // A login gets these rows even when empty; other kinds get one only while it has a value, so
    // data carried over from another kind stays editable. Clearing such a value takes its row away
    // on the next call.
    const bool login = m_item.kind == ItemKind::login;
    rows.username = login || !m_item.username.isEmpty();
    rows.password = login || !m_item.password.isEmpty();
    rows.oneTimeCode = login || !m_item.totp.isEmpty();
    rows.website = login || !m_item.urls.isEmpty();
    for (const Field& field : m_item.extra) {
        // Fields with the form flag set stay in the item but get no row; an unset flag counts as
        // false.
        if (!field.form.value_or(false)) {
            rows.fields.append(field);
        }
    }
    rows.addField = true;
    rows.notesField = true;
    return rows;
}

std::optional<EditSession::StrengthLine> EditSession::strengthLine() const
{
    if (m_item.password.isEmpty()) {
        return std::nullopt;
    }
    // The clamp keeps the score within 0 to 4: 0 to 2 show orange, 3 and 4 green.
    const int score = std::clamp(passwordStrength(m_item.password), 0, 4);
    return StrengthLine {
        ItemDetailModel::strengthLabel(score), score <= 2 ? SystemColor::orange() : SystemColor::green()};
}

void EditSession::setKind(ItemKind kind)
{
    if (m_item.kind == kind) {
        return;
    }
    // The template call receives only the item, so the new kind has to be in it first.
    m_item.kind = kind;
    KindTemplates::applyTemplate(m_item);
}

QString EditSession::websiteText() const
{
    return m_item.urls.isEmpty() ? QString() : m_item.urls.first();
}

void EditSession::setWebsiteText(const QString& text)
{
    // Empty text gives an empty list, not a list holding one empty string, because rows() takes a
    // non-empty list as a website to show.
    m_item.urls = text.isEmpty() ? QStringList() : QStringList {text};
}

void EditSession::addField()
{
    // With no form flag the new field shows up in rows() at once; left without a value, it is
    // dropped by save().
    m_item.extra.append(Field {QUuid::createUuid(), QString(), QString(), false, std::nullopt});
}

void EditSession::removeField(const QUuid& id)
{
    m_item.extra.removeIf([&](const Field& field) { return field.id == id; });
}

void EditSession::setFieldLabel(const QUuid& id, const QString& label)
{
    for (Field& field : m_item.extra) {
        if (field.id == id) {
            field.label = label;
        }
    }
}

void EditSession::setFieldValue(const QUuid& id, const QString& value)
{
    for (Field& field : m_item.extra) {
        if (field.id == id) {
            field.value = value;
        }
    }
}

void EditSession::addFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        m_fileError = name + QStringLiteral("을(를) 읽지 못했어요.");
        return;
    }
    const QByteArray body = file.readAll();
    // readAll() can return partial data when a read fails, so the error is checked before anything
    // is added to the item.
    if (file.error() != QFileDevice::NoError) {
        m_fileError = name + QStringLiteral("을(를) 읽지 못했어요.");
        return;
    }
    // The same id goes into both lists, which lets removeAttachment() find the body again.
    const Attachment attachment {QUuid::createUuid(), name, body.size()};
    m_item.attachments.append(attachment);
    m_newFiles.append({attachment, body});
    m_fileError.reset();
}

void EditSession::removeAttachment(const QUuid& id)
{
    // Copied before the removal, since the store needs the whole attachment and not just its id.
    std::optional<Attachment> gone;
    for (const Attachment& attachment : m_item.attachments) {
        if (attachment.id == id) {
            gone = attachment;
        }
    }
    m_item.attachments.removeIf([&](const Attachment& attachment) { return attachment.id == id; });
    const qsizetype added = m_newFiles.removeIf([&](const AddedFile& file) { return file.first.id == id; });
    // A body added in this form never left the machine; only stored bodies need deleting.
    if (added == 0 && gone) {
        m_removed.append(*gone);
    }
}

EditSession::Outcome EditSession::save() const
{
    // Works on a copy, so a refused save leaves the form's empty fields and chosen vault as they
    // were.
    Item item = m_item;
    // The suggestion applies only to a new item still in the user's own vault; a stored item or
    // another choice of vault stays put.
    if (isNew() && m_store.myVaultKey && item.vaultID == *m_store.myVaultKey && m_store.suggestedVaultKey) {
        if (const auto suggested = m_store.suggestedVaultKey(item.username)) {
            item.vaultID = *suggested;
        }
    }
    // A custom field without a value goes even if it has a label, while fields with the form flag
    // are kept empty.
    item.extra.removeIf([](const Field& field) { return !field.form.value_or(false) && field.value.isEmpty(); });
    return {item, m_newFiles, m_removed};
}

bool EditSession::handTo(const std::function<bool(const Outcome&)>& store, const Outcome& outcome)
{
    if (store(outcome)) {
        m_saveError.reset();
        return true;
    }
    m_saveError = userMessage(VaultError::notWritten);
    return false;
}

EditSession::Outcome EditSession::forTrash() const
{
    // Unlike save(), this leaves the vault as it is and asks for no suggestion.
    return {m_item, m_newFiles, m_removed};
}
