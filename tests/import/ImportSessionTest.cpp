/*
 * Exercises ImportSession without its window: the summary rows built from a parsed export, the
 * reading of files and drops, and whole imports into the fixture's vault. A test unlocks the
 * vault, loads a file, which is read before the call returns, and then starts the import, which
 * runs on in the event loop until the state leaves importing. Faults injected through the cloud
 * hooks produce the failing run. The last test compares what comes back from the cloud with what
 * was parsed.
 */
#include "import/ImportSession.h"

#include "exchange/OnePasswordImport.h"
#include "support/MissingPeer.h"
#include "support/TestFiles.h"
#include "support/cloud/ShellFixture.h"

#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>

// googletest finds this printer by argument-dependent lookup, so it stays outside the unnamed
// namespace. A section row starts with "[" and a warning row ends with " !", so the missing-files
// row below prints as "찾지 못한 첨부 파일 2개 !".
void PrintTo(const ImportSummaryRow& row, std::ostream* out)
{
    *out << (row.role == ImportSummaryRow::Role::section ? "[" : "") << row.label.toStdString() << " "
         << row.value.toStdString() << (row.warning ? " !" : "");
}

namespace {

using OnePasswordImporter::Entry;
using OnePasswordImporter::Summary;
using Role = ImportSummaryRow::Role;

// Adds file writers and a waiting import to the shell fixture, which supplies the temporary home,
// the vault and the cloud hooks.
class ImportSessionTest : public ShellFixture
{
protected:
    QString write(const QString& name, const QByteArray& bytes)
    {
        QString path = home.filePath(name);
        // The file is closed and flushed when it goes out of scope on return, so the session reads
        // the complete bytes.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    // A CSV export of `rows` logins.
    QString csv(const QString& name, int rows)
    {
        QByteArray bytes = kCsvHeader;
        // The index goes into both title and address, so no two rows describe the same login;
        // csv(name, 2) gives "Site 0" at s0.example and "Site 1" at s1.example.
        for (int i = 0; i < rows; ++i) {
            bytes += "Site " + QByteArray::number(i) + ",https://s" + QByteArray::number(i)
                + ".example,user,pw,,false,false,,\n";
        }
        return write(name, bytes);
    }
    // Runs the import the way the sheet does and waits until it ended either way.
    void importAndWait(ImportSession& session)
    {
        // The state has to be importing as soon as startImport returns. Otherwise the wait below
        // would end at once and the caller would check an import that had not begun.
        session.startImport();
        EXPECT_EQ(session.state(), ImportSession::State::importing);
        QTRY_VERIFY_WITH_TIMEOUT(session.state() != ImportSession::State::importing, 30000);
        // The vault can still be synchronising after the session has ended, and callers look at
        // its items next.
        QTRY_VERIFY_WITH_TIMEOUT(!vault.syncing(), 10000);
    }
};

Entry entry(const QString& vaultName, ItemKind kind, const QString& title)
{
    Item item(title);
    item.kind = kind;
    return {vaultName, item};
}

TEST(ImportSummaryRows, SourceVaultsInCodePointOrderThenKindsAndCounts)
{
    Summary summary;
    // Code-point order, not UTF-16 order: U+1D49C comes after U+AC00 and U+FB00, though its first
    // unit, a surrogate (0xD835), sorts between them. Composed and decomposed "Café" are one vault.
    for (const QString& name :
        {QStringLiteral("가족"), QStringLiteral("alpha"), QStringLiteral("\U0001D49C"), QStringLiteral("\uFB00"),
            QStringLiteral("Zeta"), QStringLiteral("Caf\u00e9"), QStringLiteral("Cafe\u0301")}) {
        // Each name gets one login, seven in all. The two spellings of "Café" fall together, which
        // gives that vault a count of 2.
        summary.entries.append(entry(name, ItemKind::login, name));
    }
    // With this document and the card below, Zeta holds three entries: one login, one document and
    // one card.
    summary.entries.append(entry(QStringLiteral("Zeta"), ItemKind::document, QStringLiteral("d")));
    summary.entries.append(entry(QStringLiteral("Zeta"), ItemKind::card, QStringLiteral("c")));
    // last() is the card just added. It is counted twice on purpose, once under its kind and once
    // in the row for one-time codes, which is therefore not limited to logins.
    summary.entries.last().item.totp = QStringLiteral("JBSWY3DPEHPK3PXP");
    // No entry lists an attachment of its own here, so the attachment row's 1 comes from
    // summary.files.
    summary.files.append({summary.entries[0].item.id, Attachment {QUuid::createUuid(), "a.png", 1}, "x"});
    summary.missingFiles = 2;

    // Both sections count the same nine entries: 2+3+1+1+1+1 by vault and 7+1+1 by kind. The rows
    // for codes and files come on top of that, and only the one for missing files is a warning.
    const QList<ImportSummaryRow> expected {
        {Role::section, "보관함", "", false},
        {Role::value, "Caf\u00e9", "2개", false},
        {Role::value, "Zeta", "3개", false},
        {Role::value, "alpha", "1개", false},
        {Role::value, "가족", "1개", false},
        {Role::value, "\uFB00", "1개", false},
        {Role::value, "\U0001D49C", "1개", false},
        {Role::section, "종류", "", false},
        {Role::value, "로그인", "7개", false},
        {Role::value, "신용카드", "1개", false},
        {Role::value, "문서", "1개", false},
        {Role::value, "일회용 코드", "1개", false},
        {Role::value, "첨부 파일", "1개", false},
        {Role::value, "찾지 못한 첨부 파일", "2개", true},
    };
    EXPECT_EQ(ImportSession::summaryRows(summary), expected);

    // Without codes, files or missing files those rows are absent; every kind has its label.
    Summary kinds;
    // One entry per kind, all in vault "v", makes the rows one vault and then each kind in display
    // order. The whole list is compared, so a kind added to ItemKinds::all() has to be added to
    // the expected labels too.
    for (ItemKind kind : ItemKinds::all()) {
        kinds.entries.append(entry("v", kind, "t"));
    }
    QStringList labels;
    for (const ImportSummaryRow& row : ImportSession::summaryRows(kinds)) {
        labels.append(row.label);
    }
    EXPECT_EQ(labels,
        (QStringList {"보관함", "v", "종류", "로그인", "신용카드", "은행 계좌", "노트", "신원", "여권 · 면허",
            "소프트웨어 라이선스", "와이파이", "문서"}));
}

TEST_F(ImportSessionTest, ReadingByExtensionWithEveryFailureShown)
{
    unlockAndLoad();
    ImportSession session(vault);
    EXPECT_EQ(session.state(), ImportSession::State::idle);
    EXPECT_EQ(session.importButtonTitle(), QStringLiteral("0개 가져오기"));
    EXPECT_EQ(session.dropZoneText(), QStringLiteral("여기에 끌어다 놓거나 눌러서 파일 선택"));
    EXPECT_FALSE(session.canImport());
    EXPECT_TRUE(session.summaryRows().isEmpty());

    struct Case
    {
        QString name;
        QByteArray bytes;
        std::optional<QString> error; // none: read into a summary
    };
    // The .txt file and the one without an extension hold a valid CSV header, so they are refused
    // for their names alone, while "upper.CSV" shows that case does not matter. In latin1.csv the
    // byte 0xE9 is followed by a comma, which is not valid UTF-8.
    const QList<Case> cases {
        {"upper.CSV", kCsvHeader + "A,,u,p,,false,false,,\n", std::nullopt},
        {"notes.txt", kCsvHeader, ".1pux 또는 .csv 파일만 가져올 수 있어요."},
        {"noextension", kCsvHeader, ".1pux 또는 .csv 파일만 가져올 수 있어요."},
        {"broken.1pux", "not a zip at all, just some bytes", "파일이 손상됐어요."},
        {"latin1.csv", kCsvHeader + "Caf\xe9,,u,p,,false,false,,\n", "파일을 읽을 수 없어요."},
    };
    // All cases go through one session, so every load must also replace what the previous one
    // left: notes.txt has to drop the summary of upper.CSV, and a file that fails still becomes
    // the current file.
    for (const Case& c : cases) {
        session.loadImportFile(write(c.name, c.bytes));
        EXPECT_EQ(session.file(), home.filePath(c.name)) << c.name.toStdString();
        EXPECT_EQ(session.dropZoneText(), c.name);
        EXPECT_EQ(session.error(), c.error) << c.name.toStdString();
        EXPECT_EQ(session.summary().has_value(), !c.error) << c.name.toStdString();
        EXPECT_EQ(session.canImport(), !c.error);
        EXPECT_EQ(session.state(), c.error ? ImportSession::State::error : ImportSession::State::file);
    }
    session.loadImportFile(home.filePath("absent.csv"));
    EXPECT_EQ(session.error(), QStringLiteral("파일을 읽을 수 없어요."));

    // A drop takes its first URL, and only a local file.
    session.handleDrop({QUrl::fromLocalFile(csv("dropped.csv", 2)), QUrl::fromLocalFile(home.filePath("x.csv"))});
    // x.csv was never written, so taking the second URL would have ended in a read error.
    EXPECT_EQ(session.file(), home.filePath("dropped.csv"));
    EXPECT_EQ(session.summary()->entries.size(), 2);
    session.handleDrop({QUrl("https://example.org/export.csv")});
    // The remote URL is ignored and the earlier file stays loaded.
    EXPECT_EQ(session.file(), home.filePath("dropped.csv"));
    session.setTargeted(true);
    session.handleDrop({});
    // Even a drop without URLs ends the highlight, or the zone would stay marked after the drag is
    // over.
    EXPECT_FALSE(session.targeted());
}

TEST_F(ImportSessionTest, ButtonTitlesFollowTheHeldItems)
{
    unlockAndLoad();
    ImportSession session(vault);
    session.loadImportFile(csv("twelve.csv", 12));
    EXPECT_EQ(session.newEntries(), 12);
    EXPECT_EQ(session.importButtonTitle(), QStringLiteral("12개 가져오기"));

    QSignalSpy finished(&session, &ImportSession::finished);
    QList<double> progress;
    // Connected before the import starts so that the first value, 0.0, is caught. Changes that
    // come while there is no progress are left out, and the rest must rise from 0.0 to 1.0 without
    // stepping back.
    QObject::connect(&session, &ImportSession::changed, [&] {
        if (session.progress()) {
            progress.append(*session.progress());
        }
    });
    importAndWait(session);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_FALSE(session.error());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_EQ(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(vault.items().size(), 12);

    // The same summary again: every entry is held.
    EXPECT_EQ(session.newEntries(), 0);
    EXPECT_EQ(session.importButtonTitle(), QStringLiteral("이미 있는 항목 정리"));
}

TEST_F(ImportSessionTest, AFailedImportShowsItsMessageAndCanBeRunAgain)
{
    unlockAndLoad();
    ImportSession session(vault);
    session.loadImportFile(csv("three.csv", 3));
    // The fault strikes the first import only; the second run below succeeds although nothing
    // removes it.
    hooks.injectFault(
        {QStringLiteral("garam"), CloudTestHooks::Operation::modifyRecords, 1, CloudErrorCode::quotaExceeded, {}, {}});
    QSignalSpy finished(&session, &ImportSession::finished);
    importAndWait(session);
    // A failed import does not emit finished, so a listener may take that signal to mean success.
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(session.state(), ImportSession::State::error);
    EXPECT_EQ(session.error(), QStringLiteral("우리 집 클라우드 저장 공간이 부족해요."));
    EXPECT_FALSE(session.progress());
    EXPECT_TRUE(session.canImport() && session.canCancel() && session.canChooseFile());

    // Run again without reloading, since the failure kept the summary. Three items at the end, not
    // more, show that the failed attempt left no duplicates behind.
    importAndWait(session);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(vault.items().size(), 3);
}

TEST_F(ImportSessionTest, TheRealExportThroughTheSessionIsInTheVaultsAfterTheNextSynchronisation)
{
    if (!QFileInfo::exists(kExport)) {
        QLT_SKIP_OR_FAIL_IN_CI() << "the 1Password test export is missing: " << kExport.toStdString();
    }
    unlockAndLoad();
    ImportSession session(vault);
    session.loadImportFile(kExport);
    ASSERT_EQ(session.state(), ImportSession::State::file) << session.error().value_or("").toStdString();
    // A copy, because the session's own summary is replaced when the file is loaded again at the
    // end.
    const Summary summary = *session.summary();
    ASSERT_EQ(summary.entries.size(), 9);
    ASSERT_EQ(summary.files.size(), 1);
    EXPECT_EQ(session.importButtonTitle(), QStringLiteral("9개 가져오기"));
    importAndWait(session);
    ASSERT_FALSE(session.error()) << session.error()->toStdString();

    // What the next synchronisation reads from the cloud.
    vault.setItems({});
    wait(vault.sync());
    ASSERT_EQ(vault.items().size(), 9);
    int codes = 0;
    for (const Entry& entry : summary.entries) {
        // Found by id, so this also checks that an item keeps through the import and the cloud the
        // id it was given when the export was read.
        const auto found = std::find_if(
            vault.items().begin(), vault.items().end(), [&](const Item& item) { return item.id == entry.item.id; });
        ASSERT_NE(found, vault.items().end()) << entry.item.title.toStdString();
        EXPECT_EQ(found->title, entry.item.title);
        EXPECT_EQ(found->password, entry.item.password);
        EXPECT_EQ(found->totp, entry.item.totp);
        EXPECT_EQ(found->attachments, entry.item.attachments);
        // The item must sit in a vault that bears the name of its source vault.
        EXPECT_EQ(vault.vaultInfo(*found)->name, entry.vault);
        codes += found->totp.isEmpty() ? 0 : 1;
    }
    // Exactly one item carries a code. Without this count the totp comparison above would also
    // pass if every code had been lost while reading.
    EXPECT_EQ(codes, 1);
    const auto& body = summary.files.first();
    const auto owner = std::find_if(
        vault.items().begin(), vault.items().end(), [&](const Item& item) { return item.id == body.itemID; });
    ASSERT_NE(owner, vault.items().end());
    // Fetching a file needs the zone and the shared flag of the vault that holds its item, so the
    // owner is looked up first.
    const auto where = vault.vaultInfo(*owner);
    EXPECT_EQ(wait(vault.fetchFile(body.attachment.id, where->zoneID, where->shared)), body.data);

    // Read again, the export is all held.
    session.loadImportFile(kExport);
    // This summary comes from a fresh parse, so held entries are recognised by comparing with the
    // vault and not by remembering the earlier import.
    EXPECT_EQ(session.importButtonTitle(), QStringLiteral("이미 있는 항목 정리"));
}

} // namespace
