// qltpass-cloud: administration of the cloud database: the local stand-in's file (accounts,
// zone-wide shares, listing; it never reads encrypted values, so it needs no key), or the household
// server (schema, members, listing as its administrator; sharing as the zone's owner, who alone can
// open the zone's key).

#include "cloud/CloudProfile.h"
#include "cloud/local/CloudLocalStore.h"
#include "cloud/pg/CloudPgSchema.h"
#include "cloud/pg/CloudPgStore.h"
#include "cloud/pg/HouseholdRefusal.h"
#include "cloud/pg/PgConnection.h"
#include "platform/CommandLineHelp.h"
#include "platform/RealPlatform.h"
#include "platform/cloud/CloudError.h"
#include "platform/files/AppFolders.h"
#include "platform/files/FolderError.h"
#include "platform/files/SqliteSettingsStore.h"
#include "platform/files/XdgFolders.h"
#include "platform/secrets/FileKeychain.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <optional>

namespace {

// The stream is made on first use and shared by all commands. It is buffered; the Qt::endl that
// ends each record also flushes it.
QTextStream& out()
{
    static QTextStream stream(stdout);
    return stream;
}

QTextStream& err()
{
    static QTextStream stream(stderr);
    return stream;
}

// Returns the exit code it was given, so a caller can print and leave in one statement. The
// default 1 is for a command that failed; run() passes 2 when it cannot accept the command line
// itself.
int fail(const QString& message, int code = 1)
{
    err() << QStringLiteral("qltpass-cloud: ") << message << Qt::endl;
    return code;
}

QString usage()
{
    return QStringLiteral(
        "사용법:\n"
        "  qltpass-cloud [--file 경로] accounts\n"
        "  qltpass-cloud [--file 경로] share --zone 영역 --to 계정 [--read-only] [--as 주인 계정]\n"
        "  qltpass-cloud [--file 경로] zones --as 계정\n"
        "  qltpass-cloud --server 연결 init\n"
        "  qltpass-cloud --server 연결 add-member 역할   (일회용 참여 코드를 알려 줘요)\n"
        "  qltpass-cloud --server 연결 remove-member 역할 --confirm\n"
        "  qltpass-cloud --server 연결 members\n"
        "  qltpass-cloud --server 연결 zones\n"
        "  qltpass-cloud --server 연결 --password-stdin share --zone 영역 --to 역할 [--read-only]\n"
        "  qltpass-cloud --server 연결 --password-stdin unshare --zone 영역 --from 역할\n"
        "  qltpass-cloud --server 연결 --password-stdin sign-in [--join 참여 코드] [--ca CA 인증서]\n"
        "  qltpass-cloud --server 연결 passwd   (지금 비밀번호와 새 비밀번호를 한 줄씩 표준 입력으로)");
}

// Thrown for a mistake of the person at the command line.
struct UsageError
{
    // Shown as it stands by run(), without an error number, and the program ends with exit code 1.
    QString message;
};

// An option that was not given reads as an empty string, so the empty case is caught first and
// gets its own message instead of a failed search for a nameless account.
CloudLocalStore::Account account(CloudLocalStore& store, const QString& nameOrRecordName)
{
    if (nameOrRecordName.isEmpty()) {
        throw UsageError {QStringLiteral("계정을 지정해 주세요.")};
    }
    auto found = store.findAccount(nameOrRecordName);
    if (!found) {
        throw UsageError {QStringLiteral("계정 \"%1\"을(를) 찾을 수 없어요. 그 계정으로 앱을 한 번 실행해 주세요.")
                              .arg(nameOrRecordName)};
    }
    return *found;
}

int accounts(CloudLocalStore& store)
{
    for (const auto& account : store.accounts()) {
        out() << account.recordName << '\t' << account.name << Qt::endl;
    }
    return 0;
}

// Resolves the participant, then the owner, and only then changes the store, so a wrong name or an
// ambiguous zone stops the command before anything is shared.
int share(CloudLocalStore& store, const QCommandLineParser& parser)
{
    const QString zoneName = parser.value(QStringLiteral("zone"));
    if (zoneName.isEmpty()) {
        throw UsageError {QStringLiteral("공유할 영역을 --zone 으로 지정해 주세요.")};
    }
    const auto participant = account(store, parser.value(QStringLiteral("to")));

    // The owner is the one account holding a zone of that name, unless --as names it.
    std::optional<CloudLocalStore::Account> owner;
    if (parser.isSet(QStringLiteral("as"))) {
        owner = account(store, parser.value(QStringLiteral("as")));
    } else {
        // Goes on after the first match to find out whether the name is unique. If two accounts
        // each hold a zone "Home", the second match throws and asks for --as; stopping at the
        // first would share whichever account happened to be listed earlier.
        for (const auto& candidate : store.accounts()) {
            // Only the private scope counts: an account that merely has the zone shared with it
            // must not be taken for its owner.
            for (const CloudZoneID& zone : store.zones(candidate.recordName, CloudDatabase::Scope::privateScope)) {
                if (zone.zoneName != zoneName) {
                    continue;
                }
                if (owner) {
                    throw UsageError {
                        QStringLiteral("여러 계정에 \"%1\" 영역이 있어요. --as 로 주인 계정을 지정해 주세요.")
                            .arg(zoneName)};
                }
                owner = candidate;
            }
        }
        if (!owner) {
            throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
        }
    }
    // Record names are compared because the two accounts may have been typed in different forms,
    // one by name and one by record name.
    if (owner->recordName == participant.recordName) {
        throw UsageError {QStringLiteral("자기 자신에게는 공유할 수 없어요.")};
    }

    const auto permission = parser.isSet(QStringLiteral("read-only")) ? CloudShareParticipant::Permission::readOnly
                                                                      : CloudShareParticipant::Permission::readWrite;
    try {
        out() << store.shareZone(owner->recordName, zoneName, participant.recordName, permission) << Qt::endl;
    } catch (const CloudError& error) {
        // With --as the search above is skipped, so this is where a zone the named owner does not
        // have is reported. Other codes go on to run().
        if (error.code() == CloudErrorCode::zoneNotFound) {
            throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
        }
        throw;
    }
    return 0;
}

// Each line holds scope, zone name and owner name, parted by tabs; a fourth column with the URL
// follows only when the zone has a share.
int zones(CloudLocalStore& store, const QCommandLineParser& parser)
{
    const auto self = account(store, parser.value(QStringLiteral("as")));
    for (const auto& zone : store.allZones(self.recordName)) {
        out() << (zone.scope == CloudDatabase::Scope::privateScope ? "private" : "shared") << '\t'
              << zone.zoneID.zoneName << '\t' << zone.zoneID.ownerName;
        if (zone.share) {
            out() << '\t' << zone.share->url;
        }
        out() << Qt::endl;
    }
    return 0;
}

// One line of standard input, without its line end.
QByteArray passwordLine()
{
    // Static because the stream reads ahead into its own buffer. passwd asks for two lines, and a
    // new stream for the second call could miss a line the first had already taken in.
    static QTextStream in(stdin);
    QByteArray line = in.readLine().toUtf8();
    // An empty line and the end of input look the same here, and both are refused. When passwd is
    // given only the old password, its second call stops here, before any connection is made.
    if (line.isEmpty()) {
        throw UsageError {QStringLiteral("비밀번호를 표준 입력으로 주세요.")};
    }
    // libpq would cut the password at a NUL: the role would take a shorter one than was typed.
    if (line.contains('\0')) {
        throw UsageError {userMessage(HouseholdRefusal::nulInText)};
    }
    return line;
}

// The household's CA certificate, kept beside the member's keys by `sign-in --ca`.
QString caFilePath()
{
    return XdgFolders::dataHome() + QStringLiteral("/qltpass/keychain/household-ca.pem");
}

// The connection string with the household's CA certificate, when one was kept and the string
// names none: libpq then checks the server's certificate against it (verify-full).
QByteArray withCa(const QByteArray& conninfo)
{
    // A certificate named in the string wins over the kept one. It also means that a string which
    // has already been through here comes back unchanged.
    if (conninfo.contains("sslrootcert") || !QFileInfo(caFilePath()).isFile()) {
        return conninfo;
    }
    QByteArray path = caFilePath().toUtf8();
    // Inside a quoted libpq value, backslash and quote need a backslash before them. Backslashes
    // go first, or the one added for a quote would be doubled: /home/o'neil becomes /home/o\'neil.
    path.replace('\\', "\\\\").replace('\'', "\\'");
    // The quotes keep a path with spaces together as one value; the leading space parts it from
    // the last option of the given string.
    return conninfo + " sslrootcert='" + path + "'";
}

void keepCa(const QString& file)
{
    // Checked before the old certificate is removed, so a mistyped path does not cost the member
    // the one already kept.
    if (!QFileInfo(file).isFile()) {
        throw UsageError {QStringLiteral("CA 인증서 파일이 없어요: %1").arg(file)};
    }
    QDir().mkpath(QFileInfo(caFilePath()).absolutePath());
    // QFile::copy does not overwrite an existing file, so the earlier certificate has to go first.
    QFile::remove(caFilePath());
    if (!QFile::copy(file, caFilePath())) {
        throw UsageError {QStringLiteral("CA 인증서를 저장하지 못했어요.")};
    }
}

// Keeps the member's password in this profile's keychain, and the server in its settings.
void keepSignIn(const QByteArray& conninfo, const QByteArray& password)
{
    FileKeychain keychain(QString::fromLatin1(RealPlatform::kAppAccessGroup));
    const QString account = QString::fromLatin1(CloudProfile::kServerPasswordAccount);
    // Clears the entry of an earlier sign-in. The result is not looked at, as there may have been
    // none.
    keychain.remove(account);
    if (keychain.add(account, password) != Keychain::Status::success) {
        throw UsageError {QStringLiteral("키 파일에 비밀번호를 저장하지 못했어요.")};
    }
    // The settings are written only after the password is stored, so a failed add does not switch
    // the profile to a server it has no new password for.
    SqliteSettingsStore defaults(AppFolders().standardDefaultsFile());
    defaults.setValue(QString::fromLatin1(CloudProfile::kBackendKey), QStringLiteral("postgres"));
    // Stored with any sslrootcert that withCa added. passwd compares against this exact text, so
    // both must build the string the same way.
    defaults.setValue(QString::fromLatin1(CloudProfile::kServerKey), QString::fromUtf8(conninfo));
}

// Runs one command that run() has already found in its list. The members' commands come first and
// connect with withCa's string and a password from standard input. The administrator's commands
// below them use the string as given with an empty password, which PgConnection does not pass on
// to libpq.
int serverCommand(const QString& command, const QCommandLineParser& parser)
{
    const QByteArray given = parser.value(QStringLiteral("server")).toUtf8();
    // Comes before everything else so that a string holding a password is refused before it can
    // reach the settings file or a connection.
    PgConnection::checkConnInfo(given);
    if (command == QLatin1String("sign-in")) {
        // This profile becomes the member: the password is checked by the server and opens the
        // member's keys, then is kept in the keychain. With --join the password is the member's
        // new one, and the joining code signs in this once.
        if (!parser.isSet(QStringLiteral("password-stdin"))) {
            throw UsageError {QStringLiteral("비밀번호를 --password-stdin 으로 주세요.")};
        }
        if (parser.isSet(QStringLiteral("ca"))) {
            // Must run before withCa, which looks for the kept file: this way the first connection
            // is already checked against the new certificate. The file stays in place even if the
            // sign-in then fails.
            keepCa(parser.value(QStringLiteral("ca")));
        }
        const QByteArray conninfo = withCa(given);
        const QByteArray password = passwordLine();
        if (parser.isSet(QStringLiteral("join"))) {
            // Has to finish before the store is opened below, because the store signs in with the
            // password that is only being set here.
            CloudPgStore::join(conninfo, parser.value(QStringLiteral("join")).toUtf8(), password);
        }
        CloudPgStore store(conninfo, password, CloudLocalStore::defaultCacheFolder());
        // Asked for before keepSignIn, so an error from the store up to this point leaves the
        // keychain and the settings as they were.
        const QString recordName = store.userRecordName();
        keepSignIn(conninfo, password);
        out() << recordName << '\t' << store.role() << Qt::endl;
        return 0;
    }
    const QByteArray conninfo = withCa(given);
    if (command == QLatin1String("passwd")) {
        // Old password first, then the new one. Both are read before connecting, and
        // --password-stdin is not required for this command.
        const QByteArray old = passwordLine();
        const QByteArray fresh = passwordLine();
        CloudPgStore store(conninfo, old, CloudLocalStore::defaultCacheFolder());
        // If this throws, keepSignIn below is not reached and the profile keeps the old password.
        store.changePassword(fresh);
        // This computer's profile, when it is this member, keeps the new password.
        SqliteSettingsStore defaults(AppFolders().standardDefaultsFile());
        // Compares the text, not the meaning: "host=a user=b" and "user=b host=a" count as
        // different servers, and the new password is then not kept here.
        if (defaults.stringValue(QString::fromLatin1(CloudProfile::kServerKey)) == QString::fromUtf8(conninfo)) {
            keepSignIn(conninfo, fresh);
        }
        out() << QStringLiteral("비밀번호를 바꿨어요. 다른 컴퓨터에서는 새 비밀번호로 다시 로그인해 주세요.")
              << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("unshare")) {
        const QString zoneName = parser.value(QStringLiteral("zone"));
        const QString from = parser.value(QStringLiteral("from"));
        if (zoneName.isEmpty() || from.isEmpty()) {
            throw UsageError {QStringLiteral("공유를 거둘 영역(--zone)과 구성원(--from)을 지정해 주세요.")};
        }
        // Tested before passwordLine, which would otherwise sit waiting at a terminal for input
        // the person does not know is expected.
        if (!parser.isSet(QStringLiteral("password-stdin"))) {
            throw UsageError {QStringLiteral("영역 주인의 비밀번호를 --password-stdin 으로 주세요.")};
        }
        CloudPgStore store(conninfo, passwordLine(), CloudLocalStore::defaultCacheFolder());
        try {
            store.unshareZone(zoneName, from);
        } catch (const CloudError& error) {
            // Only a missing zone is reworded, to name it. Other errors keep their message, and
            // run() adds the number.
            if (error.code() == CloudErrorCode::zoneNotFound) {
                throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
            }
            throw;
        }
        out() << QStringLiteral("%1 님은 이제 \"%2\" 영역을 읽을 수 없어요. 영역의 키를 바꿨어요.").arg(from, zoneName)
              << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("share")) {
        const QString zoneName = parser.value(QStringLiteral("zone"));
        const QString to = parser.value(QStringLiteral("to"));
        if (zoneName.isEmpty() || to.isEmpty()) {
            throw UsageError {QStringLiteral("공유할 영역(--zone)과 받을 사람(--to)을 지정해 주세요.")};
        }
        if (!parser.isSet(QStringLiteral("password-stdin"))) {
            throw UsageError {QStringLiteral("영역 주인의 비밀번호를 --password-stdin 으로 주세요.")};
        }
        CloudPgStore store(conninfo, passwordLine(), CloudLocalStore::defaultCacheFolder());
        const auto permission = parser.isSet(QStringLiteral("read-only"))
            ? CloudShareParticipant::Permission::readOnly
            : CloudShareParticipant::Permission::readWrite;
        try {
            // Prints what shareZone returns, alone on its line, so a script can pick it up.
            out() << store.shareZone(zoneName, to, permission) << Qt::endl;
        } catch (const CloudError& error) {
            if (error.code() == CloudErrorCode::zoneNotFound) {
                throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
            }
            // Here the member is the item that was not found, so the message names the role given
            // with --to.
            if (error.code() == CloudErrorCode::unknownItem) {
                throw UsageError {
                    QStringLiteral("구성원 \"%1\"을(를) 찾을 수 없어요. 그 구성원으로 앱을 한 번 실행해 주세요.")
                        .arg(to)};
            }
            throw;
        }
        return 0;
    }

    // The administrator's commands: libpq's own ways of signing in (the local socket, ~/.pgpass).
    PgConnection admin(given, {});
    if (command == QLatin1String("init")) {
        CloudPgSchema::install(admin);
        out() << QStringLiteral("스키마를 만들었어요.") << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("add-member")) {
        const QStringList positional = parser.positionalArguments();
        // The command itself is the first positional argument, so two means exactly one role. The
        // name is checked before the server is asked for anything.
        if (positional.size() != 2 || !CloudPgSchema::validRoleName(positional[1])) {
            throw UsageError {QStringLiteral("구성원 이름은 영문 소문자, 숫자, _ 로 48자까지예요.")};
        }
        const CloudPgSchema::Enrolment enrolment = CloudPgSchema::addMember(admin, positional[1]);
        // Only the code: the member chooses their password on their own computer.
        out() << enrolment.recordName << '\t' << positional[1] << '\t' << enrolment.code << Qt::endl;
        // Repeats the code inside a command line the member can type; the tab-separated line above
        // it is the form for scripts.
        out() << QStringLiteral("참여 코드는 %1시간 안에 한 번만 쓸 수 있어요. 구성원의 컴퓨터에서:\n"
                                "  qltpass-cloud --server \"...\" --password-stdin sign-in --join %2 --ca CA 인증서")
                     .arg(CloudPgSchema::kJoinHours)
                     .arg(enrolment.code)
              << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("remove-member")) {
        const QStringList positional = parser.positionalArguments();
        if (positional.size() != 2) {
            throw UsageError {QStringLiteral("지울 구성원을 지정해 주세요.")};
        }
        // Without --confirm the server is still asked for the number of private zones, so that the
        // warning can state it. The throw comes before removeMember, so nothing is deleted and the
        // exit code is 1.
        if (!parser.isSet(QStringLiteral("confirm"))) {
            throw UsageError {QStringLiteral("구성원 %1 와(과) 그 개인 보관함 %2개가 지워져요. "
                                             "정말 지우려면 --confirm 을 붙여 주세요.")
                                  .arg(positional[1])
                                  .arg(CloudPgSchema::privateZones(admin, positional[1]))};
        }
        // The number reported afterwards comes from the removal itself, not from an earlier count
        // that may have changed since.
        const int zones = CloudPgSchema::removeMember(admin, positional[1]);
        out() << QStringLiteral("구성원 %1 와(과) 개인 보관함 %2개를 지웠어요.").arg(positional[1]).arg(zones)
              << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("members")) {
        for (const auto& member : CloudPgSchema::members(admin)) {
            // Keys take precedence: a member with keys shows "keys" even if joining is set as
            // well, one who is only joining shows "joining", and the rest show "-".
            out() << member.recordName << '\t' << member.role << '\t'
                  << (member.hasKeys ? "keys" : (member.joining ? "joining" : "-")) << Qt::endl;
        }
        return 0;
    }
    // Reached only by "zones", as every other name in run()'s list has returned above. A name
    // added to that list without a branch of its own would end up here and print the zones.
    for (const auto& zone : CloudPgSchema::zones(admin)) {
        out() << zone.owner << '\t' << zone.zoneName;
        // An unshared zone gives two columns, a shared one four, with the participants joined by
        // commas in the last.
        if (!zone.shareUrl.isEmpty()) {
            out() << '\t' << zone.shareUrl << '\t' << zone.participants.join(QLatin1Char(','));
        }
        out() << Qt::endl;
    }
    return 0;
}

// Checks the command line, then takes one of two ways: with --server the command goes to
// serverCommand, without it to the local file. Usage and cloud errors become messages and exit
// codes here.
int run()
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("accounts, share, zones"));
    // --file has a default; the other options that take a value read as an empty string when left
    // out, which the commands test for where they need one.
    parser.addOptions({
        {QStringLiteral("file"), QStringLiteral("클라우드 파일"), QStringLiteral("경로"),
            CloudLocalStore::defaultFilePath()},
        {QStringLiteral("zone"), QStringLiteral("공유할 영역 이름"), QStringLiteral("영역")},
        {QStringLiteral("to"), QStringLiteral("공유받을 계정"), QStringLiteral("계정")},
        {QStringLiteral("read-only"), QStringLiteral("읽기 전용으로 공유")},
        {QStringLiteral("as"), QStringLiteral("계정"), QStringLiteral("계정")},
        {QStringLiteral("server"), QStringLiteral("가족 서버 연결 문자열 (비밀번호 없이)"), QStringLiteral("연결")},
        {QStringLiteral("password-stdin"), QStringLiteral("비밀번호를 표준 입력에서 읽기")},
        {QStringLiteral("join"), QStringLiteral("관리자에게 받은 참여 코드"), QStringLiteral("코드")},
        {QStringLiteral("ca"), QStringLiteral("가정의 CA 인증서 파일"), QStringLiteral("파일")},
        {QStringLiteral("from"), QStringLiteral("공유를 거둘 구성원"), QStringLiteral("역할")},
        {QStringLiteral("confirm"), QStringLiteral("구성원과 그 개인 보관함을 정말 지우기")},
    });
    // parse() reports a bad option by returning false, where process() would print its own text
    // and exit, so the message and the exit code stay with fail().
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(QStringLiteral("알 수 없는 옵션이에요: %1\n%2").arg(parser.errorText(), usage()), 2);
    }

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        return fail(usage(), 2);
    }
    const QString& command = positional.first();
    if (parser.isSet(QStringLiteral("server"))) {
        const QStringList known {QStringLiteral("init"), QStringLiteral("add-member"), QStringLiteral("remove-member"),
            QStringLiteral("members"), QStringLiteral("zones"), QStringLiteral("share"), QStringLiteral("unshare"),
            QStringLiteral("sign-in"), QStringLiteral("passwd")};
        // These two are let through with any number of arguments, because serverCommand tests for
        // the role itself and has a message for it. The other commands take no argument beyond
        // their name, so "members x" is refused here.
        const bool takesRole = command == QLatin1String("add-member") || command == QLatin1String("remove-member");
        if (!known.contains(command) || (positional.size() != 1 && !takesRole)) {
            return fail(QStringLiteral("알 수 없는 명령이에요: %1\n%2").arg(command, usage()), 2);
        }
        try {
            return serverCommand(command, parser);
        } catch (const UsageError& error) {
            return fail(error.message);
        } catch (const CloudError& error) {
            return fail(QStringLiteral("%1 (%2)").arg(error.message()).arg(error.numericCode()));
        }
    }
    if (positional.size() != 1) {
        return fail(usage(), 2);
    }
    // Comes before the file is looked at, so a mistyped command gets the usage text and exit code
    // 2 even when there is no cloud file.
    if (command != QLatin1String("accounts") && command != QLatin1String("share")
        && command != QLatin1String("zones")) {
        return fail(QStringLiteral("알 수 없는 명령이에요: %1\n%2").arg(command, usage()), 2);
    }

    const QString file = parser.value(QStringLiteral("file"));
    if (file.isEmpty()) {
        return fail(QStringLiteral("클라우드 파일 경로가 비어 있어요."), 2);
    }
    // Never make a new file for a mistyped path.
    if (!QFileInfo(file).isFile()) {
        return fail(QStringLiteral("클라우드 파일이 없어요: %1").arg(file));
    }

    try {
        CloudLocalStore store(file, CloudLocalStore::defaultCacheFolder());
        if (command == QLatin1String("accounts")) {
            return accounts(store);
        }
        if (command == QLatin1String("share")) {
            return share(store, parser);
        }
        // The only name left after the check above, so it needs no test.
        return zones(store, parser);
    } catch (const UsageError& error) {
        return fail(error.message);
    } catch (const CloudError& error) {
        return fail(QStringLiteral("%1 (%2)").arg(error.message()).arg(error.numericCode()));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Help is answered before the application object exists and before any option, file or server
    // is looked at.
    if (printHelpIfAsked(argc, argv, usage())) {
        return 0;
    }
    // Must be built before run(), which reads the command line through
    // QCoreApplication::arguments().
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qltpass-cloud"));
    try {
        return run();
    } catch (const FolderException& error) {
        // run() has no handler for folder errors, so one thrown anywhere in it, even while the
        // options and their default path are being set up, ends here with exit code 1.
        return fail(error.message());
    }
}
