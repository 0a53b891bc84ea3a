/*
 * Command-line tool that makes an Ed25519 signing key, signs an update bundle with it, and hands
 * verifying and swapping of bundles to their own commands. main picks one mode from the arguments
 * and returns its exit code. keygen writes the seed file that sign later reads, so both must agree
 * on its format, which is base64 text.
 */
#include "link/update/BundleSwap.h"
#include "link/update/UpdateBundle.h"
#include "link/update/VerifyUpdateCommand.h"
#include "platform/CommandLineHelp.h"
#include "platform/secrets/Crypto.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

namespace {

const QString usage
    = QStringLiteral("사용법:\n"
                     "  qltpass-bundle keygen 비밀키파일              서명 키를 새로 만들고 공개 키를 보여 줘요.\n"
                     "  qltpass-bundle sign 비밀키파일 \"QLT Pass.app\"  묶음의 모든 파일 목록을 만들고 서명해요.\n"
                     "  qltpass-bundle --verify-update 공개키 묶음     서명과 파일이 맞는지 확인해요.\n"
                     "  qltpass-bundle --swap-update 새묶음 묶음       두 묶음의 자리를 한 번에 맞바꿔요.\n"
                     "  qltpass-bundle --help                          이 도움말을 보여 줘요.\n"
                     "비밀키 파일에는 Ed25519 키 32바이트가 base64로 들어 있어요.");

int keygen(const QString& path, QTextStream& out, QTextStream& errors)
{
    const QByteArray seed = Crypto::randomBytes(Crypto::kEd25519KeyLength);
    const std::optional<QByteArray> publicKey = Crypto::ed25519PublicKey(seed);
    QFile file(path);
    // The order matters: without a public key no file is made. NewOnly makes open fail when the
    // path exists, so an earlier key is not overwritten, and the file is created readable and
    // writable by its owner only.
    if (!publicKey
        || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || file.write(seed.toBase64() + '\n') < 0) {
        errors << QStringLiteral("키 파일을 만들 수 없어요: ") << path << Qt::endl;
        return 1;
    }
    out << publicKey->toBase64() << Qt::endl;
    return 0;
}

int sign(const QString& keyPath, const QString& bundle, QTextStream& errors)
{
    QFile file(keyPath);
    // A file that cannot be opened becomes a failed decoding result, so the one check below covers
    // it together with bad base64. trimmed() drops the newline that keygen appends, which strict
    // decoding would reject.
    const auto seed = file.open(QIODevice::ReadOnly)
        ? QByteArray::fromBase64Encoding(file.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors)
        : QByteArray::FromBase64Result {{}, QByteArray::Base64DecodingStatus::IllegalInputLength};
    if (!seed || seed.decoded.size() != Crypto::kEd25519KeyLength) {
        errors << QStringLiteral("비밀키 파일을 읽을 수 없어요: ") << keyPath << Qt::endl;
        return 1;
    }
    try {
        UpdateBundle::sign(bundle, *seed);
    } catch (const UpdateBundleException& error) {
        errors << error.message() << Qt::endl;
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (printHelpIfAsked(argc, argv, usage)) {
        return 0;
    }
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    QTextStream out(stdout);
    QTextStream errors(stderr);
    if (VerifyUpdateCommand::isRequested(arguments)) {
        return VerifyUpdateCommand::run(arguments);
    }
    if (SwapUpdateCommand::isRequested(arguments)) {
        return SwapUpdateCommand::run(arguments);
    }
    // The program name counts as an argument: keygen with one path makes 3, sign with two makes 4.
    // Any other count falls through to the usage text and exit code 2.
    if (arguments.size() == 3 && arguments.at(1) == QLatin1String("keygen")) {
        return keygen(arguments.at(2), out, errors);
    }
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("sign")) {
        return sign(arguments.at(2), arguments.at(3), errors);
    }
    errors << usage << Qt::endl;
    return 2;
}
