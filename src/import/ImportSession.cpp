/*
 * Holds the state of one import and announces changes through changed(), after which a view
 * rereads the getters. Loading a file parses it at once and leaves either a summary or an error
 * message. startImport() gives a copy of the summary to a coroutine kept in m_imports, whose
 * progress and end come back as queued calls. A set m_progress is what marks an import as running:
 * it blocks loading, cancelling and a second start.
 */
#include "import/ImportSession.h"

#include "core/ErrorMessage.h"
#include "core/ItemStore.h"
#include "exchange/ImportError.h"
#include "exchange/OnePasswordImport.h"
#include "shared/Text.h"

#include <QCoro/QCoroTask>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <algorithm>

using OnePasswordImporter::Summary;

namespace {

// There is no default case, so a compiler with switch warnings on points out a kind that has no
// label yet.
QString kindLabel(ItemKind kind)
{
    switch (kind) {
    case ItemKind::login:
        return QStringLiteral("로그인");
    case ItemKind::card:
        return QStringLiteral("신용카드");
    case ItemKind::bank:
        return QStringLiteral("은행 계좌");
    case ItemKind::note:
        return QStringLiteral("노트");
    case ItemKind::identity:
        return QStringLiteral("신원");
    case ItemKind::passport:
        return QStringLiteral("여권 · 면허");
    case ItemKind::license:
        return QStringLiteral("소프트웨어 라이선스");
    case ItemKind::wifi:
        return QStringLiteral("와이파이");
    case ItemKind::document:
        return QStringLiteral("문서");
    }
    return {};
}

QString count(qsizetype n)
{
    return QString::number(n) + QStringLiteral("개");
}

// The whole file.
QByteArray readWhole(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ImportException(ImportError::unreadable);
    }
    QByteArray bytes = file.readAll();
    // readAll() returns whatever it got before a failure, so the error state is checked as well;
    // otherwise a truncated export would go to the parser.
    if (file.error() != QFileDevice::NoError) {
        throw ImportException(ImportError::unreadable);
    }
    return bytes;
}

// Only the last suffix chooses the parser: "Export.1PUX" is read whole and given to parse1pux,
// "logins.csv" is passed as an open file, and any other name throws `unsupported` without being
// opened.
Summary readExport(const QString& path)
{
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QStringLiteral("1pux")) {
        return OnePasswordImporter::parse1pux(readWhole(path));
    }
    if (extension == QStringLiteral("csv")) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw ImportException(ImportError::unreadable);
        }
        return OnePasswordImporter::parseCSV(file);
    }
    throw ImportException(ImportError::unsupported);
}

// How an import ended: a task's own result cannot be an exception_ptr.
struct ImportEnd
{
    std::exception_ptr failure;
};

// Turns any exception into a value, so the completion callback handles success and failure alike.
// The summary and the progress function are taken by value and live in the coroutine while it is
// suspended; the vault is a reference and must outlive the import.
QCoro::Task<ImportEnd> runImport(Vault& vault, Summary summary, std::function<void(double)> progress)
{
    ImportEnd end;
    try {
        auto importing = OnePasswordImport::importOnePassword(vault, std::move(summary), std::move(progress));
        co_await importing;
    } catch (...) {
        end.failure = std::current_exception();
    }
    co_return end;
}

} // namespace

ImportSession::ImportSession(Vault& vault, QObject* parent)
    : QObject(parent)
    , m_vault(vault)
    , m_store(storeOf(vault))
{
    // The number of new entries depends on the store's items, so a change there also has to
    // refresh the button title.
    connect(&m_store, &ItemStore::itemsChanged, this, &ImportSession::changed);
}

// The order of the tests decides when several members are set: a running import hides an earlier
// error, and an error hides the summary that a failed import leaves in place.
ImportSession::State ImportSession::state() const
{
    if (m_progress) {
        return State::importing;
    }
    if (m_error) {
        return State::error;
    }
    return m_summary ? State::file : State::idle;
}

void ImportSession::loadImportFile(const QString& path)
{
    if (m_progress) {
        return;
    }
    m_file = path;
    try {
        // When reading throws, the catch drops the previous file's summary, so it cannot be
        // imported under the new name. m_file is already the new path, and the drop zone names the
        // file that failed.
        m_summary = readExport(path);
        m_error.reset();
    } catch (const std::exception& error) {
        m_summary.reset();
        m_error = errorMessage(error);
    }
    emit changed();
}

void ImportSession::handleDrop(const QList<QUrl>& urls)
{
    setTargeted(false);
    if (urls.isEmpty() || !urls.first().isLocalFile()) {
        return;
    }
    loadImportFile(urls.first().toLocalFile());
}

void ImportSession::setTargeted(bool targeted)
{
    if (m_targeted != targeted) {
        m_targeted = targeted;
        emit changed();
    }
}

// Counted afresh at each call, so it follows the store. 0 means either no file or a file whose
// entries are all there already; importButtonTitle() tells the two apart by m_summary.
qsizetype ImportSession::newEntries() const
{
    return m_summary ? OnePasswordImport::newEntryCount(m_store.items(), m_summary->entries) : 0;
}

QString ImportSession::importButtonTitle() const
{
    const qsizetype fresh = newEntries();
    if (m_summary && fresh == 0) {
        return QStringLiteral("이미 있는 항목 정리");
    }
    return QStringLiteral("%1개 가져오기").arg(fresh);
}

QString ImportSession::dropZoneText() const
{
    return m_file.isEmpty() ? QStringLiteral("여기에 끌어다 놓거나 눌러서 파일 선택") : QFileInfo(m_file).fileName();
}

QList<ImportSummaryRow> ImportSession::summaryRows() const
{
    return m_summary ? summaryRows(*m_summary) : QList<ImportSummaryRow> {};
}

QList<ImportSummaryRow> ImportSession::summaryRows(const Summary& summary)
{
    using Role = ImportSummaryRow::Role;
    // Source vaults as the export names them; canonically equivalent names are one vault.
    QMap<QString, qsizetype> perVault;
    for (const OnePasswordImporter::Entry& entry : summary.entries) {
        ++perVault[entry.vault.normalized(QString::NormalizationForm_C)];
    }
    QStringList names = perVault.keys();
    // The map hands out its keys in QString's plain order; Text::compare puts them in the order
    // used for display.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return Text::compare(a, b) < 0; });

    // Both section headings are added even for a summary without entries; only the value rows
    // depend on what was found.
    QList<ImportSummaryRow> rows {{Role::section, QStringLiteral("보관함"), {}, false}};
    for (const QString& name : names) {
        rows.append({Role::value, name, count(perVault.value(name)), false});
    }
    rows.append({Role::section, QStringLiteral("종류"), {}, false});
    const QMap<ItemKind, int> kinds = OnePasswordImporter::countsByKind(summary.entries);
    // Walking ItemKinds::all() instead of the map keeps the rows in one fixed order and leaves out
    // kinds with no entry.
    for (ItemKind kind : ItemKinds::all()) {
        if (kinds.contains(kind)) {
            rows.append({Role::value, kindLabel(kind), count(kinds.value(kind)), false});
        }
    }
    if (const int codes = OnePasswordImporter::oneTimeCodeCount(summary.entries); codes >= 1) {
        rows.append({Role::value, QStringLiteral("일회용 코드"), count(codes), false});
    }
    if (!summary.files.isEmpty()) {
        rows.append({Role::value, QStringLiteral("첨부 파일"), count(summary.files.size()), false});
    }
    if (summary.missingFiles >= 1) {
        rows.append({Role::value, QStringLiteral("찾지 못한 첨부 파일"), count(summary.missingFiles), true});
    }
    return rows;
}

void ImportSession::startImport()
{
    if (!m_summary || m_progress) {
        return;
    }
    // Set before the coroutine starts, so that a second click or a new file is refused from this
    // moment, not from the first report.
    m_progress = 0.0;
    emit changed();
    // Every report is a queued call: the import goes on inside the store meanwhile.
    const auto progress = [this, gone = m_imports.token()](double fraction) {
        if (!gone.stop_requested()) {
            QMetaObject::invokeMethod(
                this, [this, fraction] { setProgress(fraction); }, Qt::QueuedConnection);
        }
    };
    // The summary is copied, not moved: the sheet goes on showing it during the import, and a
    // failed import can be started again from it.
    m_imports.start(runImport(m_vault, *m_summary, progress), [this](const ImportEnd& end) {
        QMetaObject::invokeMethod(
            this, [this, end] { importEnded(end.failure); }, Qt::QueuedConnection);
    });
}

void ImportSession::setProgress(double fraction)
{
    // A report queued before the import ended may land after it.
    if (m_progress) {
        m_progress = fraction;
        emit changed();
    }
}

void ImportSession::importEnded(const std::exception_ptr& failure)
{
    // Cleared before the signals, so that listeners already see a session that can be cancelled.
    // On failure the summary stays and canImport() is true again.
    m_progress.reset();
    if (failure) {
        m_error = errorMessage(failure);
        emit changed();
        return;
    }
    m_error.reset();
    emit changed();
    emit finished();
}
