/*
 * Builds each alert as a local message box and runs it with exec, which holds the caller in a
 * nested event loop until the user answers. The offer returns the choice made, while both failure
 * alerts share one helper and have only a button to confirm.
 */
#include "shell/UpdateAlerts.h"

#include <QMessageBox>
#include <QPushButton>

namespace {

void showFailure(const QString& message, const QString& detail)
{
    QMessageBox box(QMessageBox::Warning, QStringLiteral("QLT Pass"), message);
    box.setInformativeText(detail);
    box.setDefaultButton(box.addButton(QStringLiteral("확인"), QMessageBox::AcceptRole));
    box.raise();
    box.activateWindow();
    box.exec();
}

} // namespace

bool UpdateAlerts::offerUpdate()
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("QLT Pass"), QStringLiteral("새 버전이 있어요"));
    box.setInformativeText(QStringLiteral("업데이트하면 잠깐 닫혔다가 다시 열려요."));
    QPushButton* update = box.addButton(QStringLiteral("업데이트"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("나중에"), QMessageBox::RejectRole);
    box.setDefaultButton(update);
    box.raise();
    box.activateWindow();
    box.exec();
    // Escape counts as the reject button, so only a press of the update button gives true.
    return box.clickedButton() == update;
}

void UpdateAlerts::downloadFailed(const QString& detail)
{
    showFailure(QStringLiteral("업데이트를 못 받았어요"), detail);
}

void UpdateAlerts::installFailed(const QString& detail)
{
    showFailure(QStringLiteral("업데이트 실패"), detail);
}
