/*
 * Asks the server for its newest build number at intervals and, when the user agrees, downloads,
 * checks and installs that build. The path runs from runSchedule through checkForUpdate and its
 * gate to check, download and installUpdate, which ends by quitting the application.
 * m_offeredBuild and the stored refused build keep the same build from being offered again.
 * Because a request or an alert can outlast the updater, the coroutines look at their stop token
 * after a wait before they use members.
 */
#include "link/update/SelfUpdater.h"

#include "link/ConnectionCode.h"
#include "link/update/UpdateBundle.h"
#include "link/update/UpdateHttp.h"
#include "link/update/UpdateInstaller.h"
#include "link/update/UpdatePrompts.h"
#include "platform/Clock.h"
#include "platform/files/PrivateFiles.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrlQuery>

namespace {

QString settingText(const SettingsStore& defaults, const QString& key)
{
    const std::optional<QVariant> value = defaults.value(key);
    return value && value->typeId() == QMetaType::QString ? value->toString() : QString();
}

// The canonical form when the path exists, so a link to the folder counts as the folder.
QString comparablePath(const QString& path)
{
    // The canonical path is empty for something that does not exist; then the cleaned absolute
    // path stands in.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : canonical;
}

} // namespace

SelfUpdater::SelfUpdater(SettingsStore& defaults, UpdateHttp& http, Clock& clock, UpdatePrompts& prompts,
    UpdaterEnvironment environment, std::function<void()> quit)
    : m_defaults(defaults)
    , m_http(http)
    , m_clock(clock)
    , m_prompts(prompts)
    , m_environment(std::move(environment))
    , m_quit(std::move(quit))
{ }

SelfUpdater::~SelfUpdater() = default;

void SelfUpdater::scheduleUpdateChecks()
{
    if (m_scheduled) {
        return;
    }
    m_scheduled = true;
    m_tasks.start(runSchedule());
}

QCoro::Task<> SelfUpdater::runSchedule()
{
    const std::stop_token gone = m_tasks.token();
    std::chrono::milliseconds wait = firstDelay;
    for (;;) {
        auto sleeping = m_clock.sleepUnlessStopped(wait, gone);
        if (!co_await sleeping) {
            co_return;
        }
        // The check runs as a task of its own, so a long download does not delay the next round.
        checkForUpdate();
        wait = interval;
    }
}

void SelfUpdater::checkForUpdate()
{
    if (passesGate()) {
        m_tasks.start(check()); // the alerts tell the outcome
    }
}

QString SelfUpdater::bundlePath() const
{
    return BundleInfo::bundleOf(m_environment.executablePath);
}

BundleInfo SelfUpdater::bundleInfo() const
{
    return BundleInfo::read(bundlePath());
}

// Passes when the program runs from a bundle below the applications folder and an update code is
// stored; a copy elsewhere makes no request.
bool SelfUpdater::passesGate() const
{
    const QString bundle = bundlePath();
    if (bundle.isEmpty() || m_environment.applicationsRoot.isEmpty()) {
        return false;
    }
    // The slash ends the folder name, so "/srv/Apps2/X.app" does not count as inside "/srv/Apps".
    const QString root = comparablePath(m_environment.applicationsRoot) + u'/';
    return comparablePath(bundle).startsWith(root) && !storedUpdateCode().isEmpty();
}

QString SelfUpdater::storedUpdateCode() const
{
    return trimmedConnectionCode(settingText(m_defaults, updateCodeKey));
}

QUrl SelfUpdater::updateURL(const QString& f) const
{
    QString base = settingText(m_defaults, baseAddressKey).trimmed();
    if (base.isEmpty()) {
        base = defaultBaseAddress;
    }
    while (base.endsWith(u'/')) {
        base.chop(1);
    }
    // The folder follows the bundle's name, so "QLT Pass" gives "/qltpass/u.php"; f chooses
    // between the version text and the zip.
    QUrl url(base + u'/' + bundleInfo().endpointFolder() + QStringLiteral("/u.php"));
    QUrlQuery query;
    // Fully encoded, so "+", "&" and "=" in a code reach the server as typed.
    query.addQueryItem(QStringLiteral("c"), QString::fromLatin1(QUrl::toPercentEncoding(storedUpdateCode())));
    query.addQueryItem(QStringLiteral("f"), QString::fromLatin1(QUrl::toPercentEncoding(f)));
    url.setQuery(query.query(QUrl::FullyEncoded), QUrl::StrictMode);
    return url;
}

qint64 SelfUpdater::refusedBuild() const
{
    const std::optional<QVariant> value = m_defaults.value(refusedBuildKey);
    // Other stored types read as 0, which stands for no refused build.
    const bool integer = value && (value->typeId() == QMetaType::LongLong || value->typeId() == QMetaType::Int);
    return integer ? value->toLongLong() : 0;
}

void SelfUpdater::setProblem(const QString& problem)
{
    if (problem == m_problem) {
        return;
    }
    // Stored before the callback, so a listener that reads the problem sees the new one; the test
    // above keeps repeated checks with the same result quiet.
    m_problem = problem;
    if (m_problemChanged) {
        m_problemChanged();
    }
}

QCoro::Task<> SelfUpdater::check()
{
    const std::stop_token gone = m_tasks.token();
    HttpResponse response;
    try {
        auto asking = m_http.get(updateURL(QStringLiteral("version")), m_timeouts.version);
        response = co_await asking;
    } catch (const HttpException& error) {
        if (gone.stop_requested()) {
            co_return;
        }
        // Silent but for the two faults of the set-up the user can mend; the tab "정보" names them.
        if (error.error() == HttpError::insecureAddress) {
            setProblem(insecureAddressProblem);
        } else if (error.error() == HttpError::certificate) {
            setProblem(certificateProblem);
        } else {
            setProblem({});
        }
        co_return;
    }
    if (gone.stop_requested()) {
        co_return;
    }
    // An answer of whatever status shows that address and certificate work, so an earlier problem
    // is cleared before the status is looked at.
    setProblem({});
    if (response.status != 200) {
        co_return;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString body = QString(decoder.decode(response.body)).trimmed();
    const std::optional<qint64> build = decimalInteger(body);
    const BundleInfo info = bundleInfo();
    // With build 34 installed, answers of 34 or less and bodies that are no number end here; 35
    // goes on unless it was the last one offered in this run or the one refused earlier.
    if (!build || *build <= info.build() || *build == m_offeredBuild || *build == refusedBuild()) {
        co_return;
    }
    // Set before the alert, because its event loop lets another check run meanwhile, which would
    // otherwise offer the same build a second time.
    m_offeredBuild = *build;
    // The alert waits in an event loop of its own; the updater may be gone when it returns.
    const bool accepted = m_prompts.offerUpdate();
    if (!accepted || gone.stop_requested()) {
        co_return;
    }
    auto downloading = download(*build, info);
    co_await downloading;
}

// Writes to a partial file, for instance "qltpass-35.zip.part", and gives it the final name after
// a 200 answer. Failures up to that point are not stored as a refusal, so a later run can offer
// the build again.
QCoro::Task<> SelfUpdater::download(qint64 build, BundleInfo info)
{
    const std::stop_token gone = m_tasks.token();
    const QString folder = m_environment.downloadFolder;
    const QString destination
        = folder + u'/' + info.endpointFolder() + u'-' + QString::number(build) + QStringLiteral(".zip");
    const QString partial = destination + QStringLiteral(".part");
    if (!PrivateFiles::makeFolder(folder)) {
        m_prompts.downloadFailed(QStringLiteral("내려받을 폴더를 만들 수 없어요."));
        co_return;
    }
    QFile::remove(partial);
    int status = 0;
    try {
        auto fetching
            = m_http.download(updateURL(QStringLiteral("zip")), partial, m_timeouts.downloadIdle, m_timeouts.download);
        status = co_await fetching;
    } catch (const HttpException& error) {
        QFile::remove(partial);
        if (!gone.stop_requested()) {
            m_prompts.downloadFailed(error.message());
        }
        co_return;
    }
    if (gone.stop_requested()) {
        QFile::remove(partial);
        co_return;
    }
    // An error page is no update: only a whole 200 answer is installed.
    if (status != 200) {
        QFile::remove(partial);
        m_prompts.downloadFailed(QStringLiteral("받기 실패 (%1)").arg(status));
        co_return;
    }
    // QFile::rename does not overwrite, so a zip left by an earlier run must go first.
    QFile::remove(destination);
    if (!QFile::rename(partial, destination)) {
        QFile::remove(partial);
        m_prompts.downloadFailed(QStringLiteral("받은 파일을 옮길 수 없어요."));
        co_return;
    }

    // Everything that can be checked is checked while the application still runs: a refusal is
    // told here, not found by the install script after the application quit.
    UpdateStaging::Staged staged;
    try {
        auto staging = UpdateStaging::stage(destination, bundlePath(), publicKey(), info.build(), gone);
        staged = co_await staging;
    } catch (const UpdateBundleException& error) {
        // The zip is not needed any more, whatever the outcome.
        QFile::remove(destination);
        // Stopping is no verdict on the bundle, so it is neither shown nor remembered.
        if (!gone.stop_requested() && error.error() != UpdateBundleError::stopped) {
            refuse(build, error.message());
        }
        co_return;
    }
    QFile::remove(destination);
    if (gone.stop_requested()) {
        QDir(staged.folder).removeRecursively();
        co_return;
    }
    installUpdate(staged);
}

// Stores the build so that later runs skip it; a higher build still passes the test in check.
void SelfUpdater::refuse(qint64 build, const QString& reason)
{
    try {
        m_defaults.setValue(refusedBuildKey, build);
    } catch (const SettingsException&) {
        // offeredBuild still keeps it from this run; a later run asks once more.
    }
    m_prompts.installFailed(reason);
}

QByteArray SelfUpdater::publicKey() const
{
    QString key = settingText(m_defaults, publicKeyKey).trimmed();
    if (key.isEmpty()) {
        key = defaultPublicKey;
    }
    const auto decoded = QByteArray::fromBase64Encoding(key.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The default stands in for a blank setting alone; text that is not valid Base64 gives an
    // empty key, not the default.
    return decoded ? *decoded : QByteArray();
}

void SelfUpdater::installUpdate(const UpdateStaging::Staged& staged)
{
    const UpdateInstaller::Request request {staged.bundle, m_environment.processId, bundlePath(),
        m_environment.verifierPath, QString::fromLatin1(publicKey().toBase64())};
    // Once the installer has started, the application quits, since the bundles are exchanged after
    // that. On failure it keeps running and the staged folder is removed.
    if (const std::optional<QString> error = UpdateInstaller::start(request)) {
        QDir(staged.folder).removeRecursively();
        m_prompts.installFailed(*error);
        return;
    }
    m_quit();
}
