#include "DemoHousehold.h"
#include "Scene.h"
#include "shell/Icons.h"
#include "shell/ImportView.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

#ifdef QLT_TESTDATA_DIR
const QString kRealExport = QStringLiteral(QLT_TESTDATA_DIR "/1PasswordExport.1pux");
#else
const QString kRealExport;
#endif

// What the sheet needs besides itself; a child of the sheet, so it goes with it.
class Keeper final : public QObject
{
public:
    std::unique_ptr<DemoHousehold> household;
    QTemporaryDir folder;
};

// A small export written here, for a machine without the real one.
QString smallExport(const QString& folder)
{
    const QString path = folder + QStringLiteral("/1Password.csv");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
                   "Naver,https://naver.com,garam,pw1,otpauth://totp/N?secret=JBSWY3DPEHPK3PXP,false,false,,\n"
                   "Coupang,https://coupang.com,garam@example.com,pw2,,true,false,,\n"
                   "Wi-Fi 집,,,pw3,,false,false,,\n");
    }
    return path;
}

QWidget* importSheet()
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper;
    keeper->household = DemoHousehold::make();
    auto* sheet = new ImportView(keeper->household->vault());
    keeper->setParent(sheet);
    const QString file = QFileInfo::exists(kRealExport) ? kRealExport : smallExport(keeper->folder.path());
    sheet->session().loadImportFile(file);
    return sheet;
}

QWidget* emptySheet()
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper;
    keeper->household = DemoHousehold::make();
    auto* sheet = new ImportView(keeper->household->vault());
    keeper->setParent(sheet);
    return sheet;
}

// A file the sheet refuses, with its message under the drop zone.
QWidget* refusedFile()
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper;
    keeper->household = DemoHousehold::make();
    auto* sheet = new ImportView(keeper->household->vault());
    keeper->setParent(sheet);
    const QString path = keeper->folder.filePath(QStringLiteral("비밀번호 목록.txt"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("naver garam pw1\n");
    }
    sheet->session().loadImportFile(path);
    return sheet;
}

} // namespace

std::vector<Scene> importScenes()
{
    return {
        {QStringLiteral("import-sheet"), importSheet},
        {QStringLiteral("import-sheet-empty"), emptySheet},
        {QStringLiteral("import-sheet-refused"), refusedFile},
    };
}
