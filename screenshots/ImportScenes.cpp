#include "DemoHousehold.h"
#include "Scene.h"
#include "import/ImportView.h"
#include "items/Icons.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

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
    QString path = folder + QStringLiteral("/1Password.csv");
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("Title,Url,Username,Password,OTPAuth,Favorite,Archived,Tags,Notes\n"
                   "Naver,https://naver.com,garam,pw1,otpauth://totp/N?secret=JBSWY3DPEHPK3PXP,false,false,,\n"
                   "Coupang,https://coupang.com,garam@example.com,pw2,,true,false,,\n"
                   "Wi-Fi 집,,,pw3,,false,false,,\n");
    }
    return path;
}

// The sheet over the demo household with the file `choose` writes or names read in; none when it
// gives an empty path.
QWidget* sheet(const std::function<QString(const QString& folder)>& choose)
{
    Icons::useFallbackTheme();
    auto* keeper = new Keeper;
    keeper->household = DemoHousehold::make();
    auto* view = new ImportView(keeper->household->vault());
    keeper->setParent(view);
    if (const QString file = choose(keeper->folder.path()); !file.isEmpty()) {
        view->session().loadImportFile(file);
    }
    return view;
}

QWidget* importSheet()
{
    return sheet(
        [](const QString& folder) { return QFileInfo::exists(kRealExport) ? kRealExport : smallExport(folder); });
}

QWidget* emptySheet()
{
    return sheet([](const QString&) { return QString(); });
}

// A file the sheet refuses, with its message under the drop zone.
QWidget* refusedFile()
{
    return sheet([](const QString& folder) {
        QString path = folder + QStringLiteral("/비밀번호 목록.txt");
        QFile file(path);
        if (file.open(QIODevice::WriteOnly)) {
            file.write("naver garam pw1\n");
        }
        return path;
    });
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
