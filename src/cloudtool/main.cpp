// qltpass-cloud: administration of the cloud database: the local stand-in's file (accounts,
// zone-wide shares, listing; it never reads encrypted values, so it needs no key), or the household
// server (schema, members, listing as its administrator; sharing as the zone's owner, who alone can
// open the zone's key).

#include "cloud/CloudLocalStore.h"
#include "cloud/CloudPgSchema.h"
#include "cloud/CloudPgStore.h"
#include "cloud/CloudProfile.h"
#include "cloud/PgConnection.h"
#include "platform/AppFolders.h"
#include "platform/CloudError.h"
#include "platform/CommandLineHelp.h"
#include "platform/FileKeychain.h"
#include "platform/FolderError.h"
#include "platform/RealPlatform.h"
#include "platform/SqliteSettingsStore.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>
#include <optional>

namespace {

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

int fail(const QString& message, int code = 1)
{
    err() << QStringLiteral("qltpass-cloud: ") << message << Qt::endl;
    return code;
}

QString usage()
{
    return QStringLiteral("사용법:\n"
                          "  qltpass-cloud [--file 경로] accounts\n"
                          "  qltpass-cloud [--file 경로] share --zone 영역 --to 계정 [--read-only] [--as 주인 계정]\n"
                          "  qltpass-cloud [--file 경로] zones --as 계정\n"
                          "  qltpass-cloud --server 연결 init\n"
                          "  qltpass-cloud --server 연결 add-member 역할   (새 비밀번호는 표준 입력으로)\n"
                          "  qltpass-cloud --server 연결 members\n"
                          "  qltpass-cloud --server 연결 zones\n"
                          "  qltpass-cloud --server 연결 --password-stdin share --zone 영역 --to 역할 [--read-only]\n"
                          "  qltpass-cloud --server 연결 --password-stdin sign-in");
}

// Thrown for a mistake of the person at the command line.
struct UsageError
{
    QString message;
};

CloudLocalStore::Account account(CloudLocalStore& store, const QString& nameOrRecordName)
{
    if (nameOrRecordName.isEmpty())
        throw UsageError {QStringLiteral("계정을 지정해 주세요.")};
    auto found = store.findAccount(nameOrRecordName);
    if (!found)
        throw UsageError {QStringLiteral("계정 \"%1\"을(를) 찾을 수 없어요. 그 계정으로 앱을 한 번 실행해 주세요.")
                              .arg(nameOrRecordName)};
    return *found;
}

int accounts(CloudLocalStore& store)
{
    for (const auto& account : store.accounts())
        out() << account.recordName << '\t' << account.name << Qt::endl;
    return 0;
}

int share(CloudLocalStore& store, const QCommandLineParser& parser)
{
    const QString zoneName = parser.value(QStringLiteral("zone"));
    if (zoneName.isEmpty())
        throw UsageError {QStringLiteral("공유할 영역을 --zone 으로 지정해 주세요.")};
    const auto participant = account(store, parser.value(QStringLiteral("to")));

    // The owner is the one account holding a zone of that name, unless --as names it.
    std::optional<CloudLocalStore::Account> owner;
    if (parser.isSet(QStringLiteral("as"))) {
        owner = account(store, parser.value(QStringLiteral("as")));
    } else {
        for (const auto& candidate : store.accounts()) {
            for (const CloudZoneID& zone : store.zones(candidate.recordName, CloudDatabase::Scope::privateScope)) {
                if (zone.zoneName != zoneName)
                    continue;
                if (owner)
                    throw UsageError {
                        QStringLiteral("여러 계정에 \"%1\" 영역이 있어요. --as 로 주인 계정을 지정해 주세요.")
                            .arg(zoneName)};
                owner = candidate;
            }
        }
        if (!owner)
            throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
    }
    if (owner->recordName == participant.recordName)
        throw UsageError {QStringLiteral("자기 자신에게는 공유할 수 없어요.")};

    const auto permission = parser.isSet(QStringLiteral("read-only")) ? CloudShareParticipant::Permission::readOnly
                                                                      : CloudShareParticipant::Permission::readWrite;
    try {
        out() << store.shareZone(owner->recordName, zoneName, participant.recordName, permission) << Qt::endl;
    } catch (const CloudError& error) {
        if (error.code() == CloudErrorCode::zoneNotFound)
            throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
        throw;
    }
    return 0;
}

int zones(CloudLocalStore& store, const QCommandLineParser& parser)
{
    const auto self = account(store, parser.value(QStringLiteral("as")));
    for (const auto& zone : store.allZones(self.recordName)) {
        out() << (zone.scope == CloudDatabase::Scope::privateScope ? "private" : "shared") << '\t'
              << zone.zoneID.zoneName << '\t' << zone.zoneID.ownerName;
        if (zone.share)
            out() << '\t' << zone.share->url;
        out() << Qt::endl;
    }
    return 0;
}

// One line of standard input, without its line end.
QByteArray passwordLine()
{
    QTextStream in(stdin);
    const QByteArray line = in.readLine().toUtf8();
    if (line.isEmpty())
        throw UsageError {QStringLiteral("비밀번호를 표준 입력으로 주세요.")};
    return line;
}

int serverCommand(const QString& command, const QCommandLineParser& parser)
{
    const QByteArray conninfo = parser.value(QStringLiteral("server")).toUtf8();
    PgConnection::checkConnInfo(conninfo);
    if (command == QLatin1String("sign-in")) {
        // This profile becomes the member: the password is checked by the server (and opens or, on
        // the member's first computer, makes the member's keys), then kept in the keychain.
        if (!parser.isSet(QStringLiteral("password-stdin")))
            throw UsageError {QStringLiteral("비밀번호를 --password-stdin 으로 주세요.")};
        const QByteArray password = passwordLine();
        CloudPgStore store(conninfo, password, CloudLocalStore::defaultCacheFolder());
        const QString recordName = store.userRecordName();
        FileKeychain keychain(QString::fromLatin1(RealPlatform::kAppAccessGroup));
        const QString account = QString::fromLatin1(CloudProfile::kServerPasswordAccount);
        keychain.remove(account);
        if (keychain.add(account, password) != Keychain::Status::success)
            throw UsageError {QStringLiteral("키 파일에 비밀번호를 저장하지 못했어요.")};
        SqliteSettingsStore defaults(AppFolders().standardDefaultsFile());
        defaults.setValue(QString::fromLatin1(CloudProfile::kBackendKey), QStringLiteral("postgres"));
        defaults.setValue(QString::fromLatin1(CloudProfile::kServerKey), QString::fromUtf8(conninfo));
        out() << recordName << '\t' << store.role() << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("share")) {
        const QString zoneName = parser.value(QStringLiteral("zone"));
        const QString to = parser.value(QStringLiteral("to"));
        if (zoneName.isEmpty() || to.isEmpty())
            throw UsageError {QStringLiteral("공유할 영역(--zone)과 받을 사람(--to)을 지정해 주세요.")};
        if (!parser.isSet(QStringLiteral("password-stdin")))
            throw UsageError {QStringLiteral("영역 주인의 비밀번호를 --password-stdin 으로 주세요.")};
        CloudPgStore store(conninfo, passwordLine(), CloudLocalStore::defaultCacheFolder());
        const auto permission = parser.isSet(QStringLiteral("read-only"))
            ? CloudShareParticipant::Permission::readOnly
            : CloudShareParticipant::Permission::readWrite;
        try {
            out() << store.shareZone(zoneName, to, permission) << Qt::endl;
        } catch (const CloudError& error) {
            if (error.code() == CloudErrorCode::zoneNotFound)
                throw UsageError {QStringLiteral("영역 \"%1\"을(를) 찾을 수 없어요.").arg(zoneName)};
            if (error.code() == CloudErrorCode::unknownItem)
                throw UsageError {
                    QStringLiteral("구성원 \"%1\"을(를) 찾을 수 없어요. 그 구성원으로 앱을 한 번 실행해 주세요.")
                        .arg(to)};
            throw;
        }
        return 0;
    }

    // The administrator's commands: libpq's own ways of signing in (the local socket, ~/.pgpass).
    PgConnection admin(conninfo, {});
    if (command == QLatin1String("init")) {
        CloudPgSchema::install(admin);
        out() << QStringLiteral("스키마를 만들었어요.") << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("add-member")) {
        const QStringList positional = parser.positionalArguments();
        if (positional.size() != 2 || !CloudPgSchema::validRoleName(positional[1]))
            throw UsageError {QStringLiteral("구성원 이름은 영문 소문자, 숫자, _ 로 48자까지예요.")};
        out() << CloudPgSchema::addMember(admin, positional[1], passwordLine()) << '\t' << positional[1] << Qt::endl;
        return 0;
    }
    if (command == QLatin1String("members")) {
        for (const auto& member : CloudPgSchema::members(admin))
            out() << member.recordName << '\t' << member.role << '\t' << (member.hasKeys ? "keys" : "-") << Qt::endl;
        return 0;
    }
    for (const auto& zone : CloudPgSchema::zones(admin)) {
        out() << zone.owner << '\t' << zone.zoneName;
        if (!zone.shareUrl.isEmpty())
            out() << '\t' << zone.shareUrl << '\t' << zone.participants.join(QLatin1Char(','));
        out() << Qt::endl;
    }
    return 0;
}

int run()
{
    QCommandLineParser parser;
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("accounts, share, zones"));
    parser.addOptions({
        {QStringLiteral("file"), QStringLiteral("클라우드 파일"), QStringLiteral("경로"),
            CloudLocalStore::defaultFilePath()},
        {QStringLiteral("zone"), QStringLiteral("공유할 영역 이름"), QStringLiteral("영역")},
        {QStringLiteral("to"), QStringLiteral("공유받을 계정"), QStringLiteral("계정")},
        {QStringLiteral("read-only"), QStringLiteral("읽기 전용으로 공유")},
        {QStringLiteral("as"), QStringLiteral("계정"), QStringLiteral("계정")},
        {QStringLiteral("server"), QStringLiteral("가족 서버 연결 문자열 (비밀번호 없이)"), QStringLiteral("연결")},
        {QStringLiteral("password-stdin"), QStringLiteral("비밀번호를 표준 입력에서 읽기")},
    });
    if (!parser.parse(QCoreApplication::arguments()))
        return fail(QStringLiteral("알 수 없는 옵션이에요: %1\n%2").arg(parser.errorText(), usage()), 2);

    const QStringList positional = parser.positionalArguments();
    if (positional.isEmpty())
        return fail(usage(), 2);
    const QString command = positional.first();
    if (parser.isSet(QStringLiteral("server"))) {
        const QStringList known {QStringLiteral("init"), QStringLiteral("add-member"), QStringLiteral("members"),
            QStringLiteral("zones"), QStringLiteral("share"), QStringLiteral("sign-in")};
        if (!known.contains(command) || (positional.size() != 1 && command != QLatin1String("add-member")))
            return fail(QStringLiteral("알 수 없는 명령이에요: %1\n%2").arg(command, usage()), 2);
        try {
            return serverCommand(command, parser);
        } catch (const UsageError& error) {
            return fail(error.message);
        } catch (const CloudError& error) {
            return fail(QStringLiteral("%1 (%2)").arg(error.message()).arg(error.numericCode()));
        }
    }
    if (positional.size() != 1)
        return fail(usage(), 2);
    if (command != QLatin1String("accounts") && command != QLatin1String("share") && command != QLatin1String("zones"))
        return fail(QStringLiteral("알 수 없는 명령이에요: %1\n%2").arg(command, usage()), 2);

    const QString file = parser.value(QStringLiteral("file"));
    if (file.isEmpty())
        return fail(QStringLiteral("클라우드 파일 경로가 비어 있어요."), 2);
    // Never make a new file for a mistyped path.
    if (!QFileInfo(file).isFile())
        return fail(QStringLiteral("클라우드 파일이 없어요: %1").arg(file));

    try {
        CloudLocalStore store(file, CloudLocalStore::defaultCacheFolder());
        if (command == QLatin1String("accounts"))
            return accounts(store);
        if (command == QLatin1String("share"))
            return share(store, parser);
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
    if (printHelpIfAsked(argc, argv, usage())) {
        return 0;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("qltpass-cloud"));
    try {
        return run();
    } catch (const FolderException& error) {
        return fail(error.message());
    }
}
