#pragma once

#include <QByteArray>
#include <QString>

// The programs the tests start, where the build puts them.
inline const QString kQltpass = QStringLiteral(QLT_BINARY_DIR "/src/app/qltpass");
// The relay the browser manifests name, the cold host it becomes when no application serves, and the
// full host that either hands a request to.
inline const QString kQltpassHost = QStringLiteral(QLT_BINARY_DIR "/src/app/qltpass-host");
inline const QString kQltpassHostCold = QStringLiteral(QLT_BINARY_DIR "/src/app/qltpass-host-cold");
inline const QString kQltpassHostServe = QStringLiteral(QLT_BINARY_DIR "/src/app/qltpass-host-serve");

// The real 1Password export beside the repository.
inline const QString kExport = QStringLiteral(QLT_TESTDATA_DIR "/1PasswordExport.1pux");

// The header row of a 1Password CSV export.
inline const QByteArray kCsvHeader = "Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n";
