/*
 * Wording and choices follow from whether the store has any person vault, read afresh on each
 * call, so they change with the store.
 */
#include "lockscreen/WhoAmIModel.h"

#include "core/ItemStore.h"
#include "shared/Text.h"

WhoAmIModel::WhoAmIModel(ItemStore& vault)
    : m_vault(vault)
{ }

bool WhoAmIModel::asksName() const
{
    return m_vault.personVaults().isEmpty();
}

QString WhoAmIModel::title() const
{
    return asksName() ? QStringLiteral("처음 오셨네요") : QStringLiteral("누구세요?");
}

QString WhoAmIModel::explanation() const
{
    return asksName()
        ? QStringLiteral("이 기기를 쓰는 사람 이름을 적어 주세요.\n비밀번호는 우리 집 클라우드에만 저장돼요.")
        : QStringLiteral("자동 채우기에는 내 이름과 공용 항목만 나와요.\n보는 건 전부 볼 수 있어요.");
}

QStringList WhoAmIModel::people() const
{
    QStringList names;
    for (const VaultInfo& vault : m_vault.personVaults()) {
        names << vault.name;
    }
    return names;
}

QString WhoAmIModel::trimmed(const QString& name)
{
    return Text::trimmedBlanks(name);
}

void WhoAmIModel::start(const QString& name)
{
    const QString person = trimmed(name);
    if (person.isEmpty()) {
        return;
    }
    // The trimmed name goes to both calls, so this machine's person and the new vault bear the
    // same name.
    m_vault.setMe(person);
    m_tasks.start(m_vault.createVaultAndAppend(person));
}

void WhoAmIModel::pick(const QString& name)
{
    // Taken untrimmed, so it has to be a name just as people() gives it.
    m_vault.setMe(name);
}
