#pragma once

#include "shared/JsonCoding.h"

#include <QString>
#include <QStringList>

// The manifests that tell Chromium-family browsers where our native-messaging host is. They are
// rewritten at every launch so a moved executable is found again.
namespace NativeHostManifests {

inline constexpr char kHostName[] = "com.feldmarrow.qltpass";
inline constexpr char kFileName[] = "com.feldmarrow.qltpass.json";
inline constexpr char kExtensionOrigin[] = "chrome-extension://hlcnapjbegkodimfahnbcpeglkjdoimb/";

// The executable the manifests name: qltpass-host beside the main executable (or in lib/qltpass/ of
// an installed copy), or the main executable itself (which has a host mode of its own) when that is
// missing.
QString hostExecutablePath(const QString& mainExecutablePath);

// The user data folders of the browsers we serve, in order, under $CHROME_CONFIG_HOME, else
// $XDG_CONFIG_HOME, else ~/.config.
QStringList browserFolders();

Json::Value manifest(const QString& executablePath);

// Writes the manifest into NativeMessagingHosts/ of every browser folder that exists; browsers
// that are not installed get nothing. Failures are skipped: a browser we cannot reach is not a
// reason to stop the application. Returns the files written.
QStringList install(const QString& executablePath);

} // namespace NativeHostManifests
