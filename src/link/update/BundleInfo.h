#pragma once

#include <QString>
#include <optional>

// What the application bundle says of itself: "QLT Pass.app/Contents/Info.json" with "name",
// "version" and "build" (texts). A build run from anywhere else has no bundle and reads as
// "QLT Pass", no version and build 0.
struct BundleInfo
{
    static inline const QString defaultName = QStringLiteral("QLT Pass");

    QString name = defaultName;
    QString version;
    QString buildText;

    friend bool operator==(const BundleInfo&, const BundleInfo&) = default;

    // "build" read as a decimal integer (an optional sign, digits only); 0 otherwise.
    qint64 build() const;
    // The update endpoint's folder: the name lower-cased without spaces ("qltpass").
    QString endpointFolder() const;
    // "1.2 (34)"; "1.2" with no build (a copy outside a bundle).
    QString versionLine() const;

    // The bundle folder of a running executable ".../X.app/Contents/bin/<name>"; empty when it
    // does not sit in one.
    static QString bundleOf(const QString& executablePath);
    // Reads <bundle>/Contents/Info.json; a missing file or value, or one that is not a text, reads
    // as the defaults above.
    static BundleInfo read(const QString& bundlePath);
};

// A decimal integer with an optional leading sign and digits only, within 64 bits.
std::optional<qint64> decimalInteger(const QString& text);
