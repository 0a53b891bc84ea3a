/*
 * Reads the bundle's own description and derives what the updater compares and addresses: bundleOf
 * finds the folder from the executable path, read loads the texts, and build turns one of them
 * into a number. Missing or malformed input gives defaults or an empty result, not an exception.
 * The updater uses decimalInteger for the server's answer too, so both build numbers follow one
 * rule.
 */
#include "link/update/BundleInfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <optional>

std::optional<qint64> decimalInteger(const QString& text)
{
    qsizetype start = (text.startsWith(u'+') || text.startsWith(u'-')) ? 1 : 0;
    if (text.size() == start) {
        return std::nullopt;
    }
    // The digits are checked first because toLongLong would also accept surrounding blanks: " 7"
    // gives nothing here, "-12" gives -12.
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9') {
            return std::nullopt;
        }
    }
    bool ok = false;
    // toLongLong accepts a leading "+" too, and reports overflow as failure.
    const qint64 value = text.toLongLong(&ok, 10);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

qint64 BundleInfo::build() const
{
    return decimalInteger(buildText).value_or(0);
}

QString BundleInfo::endpointFolder() const
{
    return name.toLower().remove(u' ');
}

QString BundleInfo::versionLine() const
{
    if (buildText.isEmpty()) {
        return version;
    }
    return version + QStringLiteral(" (") + buildText + u')';
}

QString BundleInfo::bundleOf(const QString& executablePath)
{
    const QDir bin = QFileInfo(executablePath).absoluteDir();
    QDir contents = bin;
    // For ".../X.app/Contents/bin/x" the steps go from bin to Contents to X.app; a different name
    // on the way gives an empty path.
    if (bin.dirName() != QLatin1String("bin") || !contents.cdUp() || contents.dirName() != QLatin1String("Contents")) {
        return {};
    }
    QDir bundle = contents;
    if (!bundle.cdUp() || !bundle.dirName().endsWith(QLatin1String(".app")) || bundle.isRoot()) {
        return {};
    }
    return bundle.absolutePath();
}

BundleInfo BundleInfo::read(const QString& bundlePath)
{
    BundleInfo info;
    // Without this test an empty path would read /Contents/Info.json from the root.
    if (bundlePath.isEmpty()) {
        return info;
    }
    QFile file(bundlePath + QStringLiteral("/Contents/Info.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        return info;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.read(64 * 1024)).object();
    const auto text = [&object](const char* key) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A number is no text: a "build" of 34 without quotes leaves buildText empty, so build()
        // is 0.
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    info.name = text("name").value_or(defaultName);
    info.version = text("version").value_or(QString());
    info.buildText = text("build").value_or(QString());
    return info;
}
