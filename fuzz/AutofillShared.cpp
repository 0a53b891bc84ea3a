#include "shared/browser/AutofillShared.h"

#include "platform/files/GroupFolder.h"
#include "platform/secrets/Crypto.h"
#include "support/fakes/FakeKeychain.h"

#include <QFile>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

// The sealed exchange files that other processes of the household write. The first byte chooses
// whether the rest is the file as it lies on disk or the JSON inside it, sealed here with the key,
// so both the box and its contents are reached. Each file is read by its own reader, and the entry
// reader's answer for the bytes is checked against the tree's.
namespace {

struct Folder
{
    Folder() { AutofillShared::autofillKey(keychain, true); }

    QTemporaryDir dir;
    GroupFolder group {dir.filePath(QStringLiteral("group"))};
    FakeKeychain keychain;
};

void write(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Folder folder;
    if (size == 0) {
        return 0;
    }
    const QByteArray text(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    QByteArray bytes = text;
    if (data[0] & 1) {
        bytes = Crypto::sealGcm(*AutofillShared::autofillKey(folder.keychain), text).value_or(QByteArray());
    }
    for (const QString& name :
        {AutofillShared::kEntriesFileName, AutofillShared::kNewLoginsFileName, AutofillShared::kNewPasskeysFileName}) {
        write(folder.group.filePath(name), bytes);
    }
    AutofillShared::loadEntries(folder.group, folder.keychain);
    // The entry reader must give for every text what the tree gives.
    if (AutofillShared::decodeEntries(text) != Json::parseArray<AutofillShared::Entry>(text)) {
        __builtin_trap();
    }
    AutofillShared::loadNewLogins(folder.group, folder.keychain);
    AutofillShared::loadNewPasskeys(folder.group, folder.keychain);
    return 0;
}
