/*
 * Turns the item store, the stored settings and the updater into the strings and states a view
 * shows, and runs the clean-up of orphan files. The strings are worked out anew at each call, so a
 * view has to ask again after a change; m_changed is the one callback that tells it to. In a
 * packaged copy the updater is not asked to check and its problem is not shown.
 */
#include "settings/AboutTabModel.h"

#include "core/ItemStore.h"
#include "link/update/SelfUpdater.h"
#include "link/update/Updater.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"

#include <QLocale>

AboutTabModel::AboutTabModel(
    ItemStore& vault, SettingsStore& standardDefaults, Updater& updater, BundleInfo bundle, bool packaged)
    : m_vault(vault)
    , m_defaults(standardDefaults)
    , m_updater(updater)
    , m_bundle(std::move(bundle))
    , m_packaged(packaged)
{
    // m_changed is looked up when the updater calls, so a view can register later or withdraw.
    // Calling an empty std::function would throw, hence the test.
    m_updater.onProblemChanged([this] {
        if (m_changed) {
            m_changed();
        }
    });
}

AboutTabModel::~AboutTabModel()
{
    // The updater is only referenced and can outlive this model, whose address the callback holds.
    m_updater.onProblemChanged({});
}

QString AboutTabModel::updateCode() const
{
    const std::optional<QVariant> value = m_defaults.value(SelfUpdater::updateCodeKey);
    // A stored value of another type counts as no code; it is not converted to text.
    return value && value->typeId() == QMetaType::QString ? value->toString() : QString();
}

void AboutTabModel::setUpdateCode(const QString& code)
{
    try {
        m_defaults.setValue(SelfUpdater::updateCodeKey, code);
    } catch (const SettingsException&) {
        // The code applies to this run only; the next change tries to write again.
    }
}

void AboutTabModel::submitUpdateCode()
{
    if (m_packaged) {
        return;
    }
    m_updater.checkForUpdate();
}

QString AboutTabModel::updateNote() const
{
    if (m_packaged) {
        return QStringLiteral(
            "패키지로 설치한 QLT Pass는 새 패키지로 업데이트해요 (apt 저장소에서 받았다면 apt가 해요). 코드는 필요 "
            "없어요.");
    }
    return QStringLiteral("코드가 있으면 새 버전이 나올 때 알려 줘요. 없어도 앱은 그대로 쓸 수 있어요.");
}

QString AboutTabModel::updateProblem() const
{
    return m_packaged ? QString() : m_updater.problem();
}

QString AboutTabModel::itemCount() const
{
    return QString::number(m_vault.activeItems().size()) + QStringLiteral("개");
}

QString AboutTabModel::attachmentSummary() const
{
    qint64 count = 0;
    qint64 bytes = 0;
    for (const Item& item : m_vault.activeItems()) {
        for (const Attachment& attachment : item.attachments) {
            ++count;
            bytes += attachment.size;
        }
    }
    return QString::number(count) + QStringLiteral("개 · ") + fileSize(bytes);
}

QString AboutTabModel::version() const
{
    return m_bundle.versionLine();
}

QString AboutTabModel::cleanupTitle() const
{
    if (m_cleaning) {
        return QStringLiteral("정리 중…");
    }
    // m_cleaned stays empty until a clean-up has finished, which keeps "not run yet" apart from a
    // run that removed 0 files.
    if (!m_cleaned) {
        return QStringLiteral("남는 첨부 파일 정리");
    }
    return QStringLiteral("남는 첨부 파일 %1개 지움").arg(*m_cleaned);
}

QCoro::Task<> AboutTabModel::cleanUp()
{
    if (m_cleaning) {
        co_return;
    }
    // Taken before the wait because the model may be destroyed during it. The token lives in the
    // coroutine's own frame, so the check after co_await touches no member.
    const std::stop_token gone = m_tasks.token();
    // Set before the callback runs, so the view reads the busy title and disables its button.
    m_cleaning = true;
    if (m_changed) {
        m_changed();
    }
    auto cleaning = m_vault.cleanupOrphanFiles();
    const int removed = co_await cleaning;
    if (gone.stop_requested()) {
        co_return;
    }
    m_cleaned = removed;
    m_cleaning = false;
    if (m_changed) {
        m_changed();
    }
}

QString AboutTabModel::fileSize(qint64 bytes)
{
    const QLocale locale(QLocale::Korean, QLocale::SouthKorea);
    if (bytes < 1000) {
        return locale.toString(bytes) + QStringLiteral("바이트");
    }
    const struct
    {
        double size;
        int decimals;
        const char* unit;
    } units[] = {{1e12, 2, "TB"}, {1e9, 2, "GB"}, {1e6, 1, "MB"}, {1e3, 0, "KB"}};
    // The first unit that fits wins: 1,234,567 bytes is below 1e9 but not below 1e6, so it is
    // divided to 1.234567 and written with one decimal as "1.2MB".
    for (const auto& unit : units) {
        if (double(bytes) >= unit.size) {
            return locale.toString(double(bytes) / unit.size, 'f', unit.decimals) + QLatin1String(unit.unit);
        }
    }
    return {};
}
