#pragma once

#include <QHash>
#include <QImage>
#include <QSet>
#include <QWidget>
#include <memory>

#ifndef Q_MOC_RUN
#include "platform/TaskScope.h"
#endif

class AutofillChooser;
class AutofillListModel;
class HttpClient;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class SiteIconLoader;
struct Platform;

// The chooser's window, 420 by 520: locked view, save-passkey view or the account list, as the
// chooser's state says. It starts the unlock when shown; closing it cancels the request.
class AutofillWindow : public QWidget
{
    Q_OBJECT

public:
    // `client` fetches missing site icons; null: only icons already cached are shown.
    AutofillWindow(
        AutofillChooser& chooser, Platform& platform, HttpClient* client = nullptr, QWidget* parent = nullptr);
    ~AutofillWindow() override;

    // For tests and pictures.
    QPushButton* unlockButton() const { return m_unlockButton; }
    QPushButton* saveButton() const { return m_saveButton; }
    QPushButton* cancelButton() const { return m_cancelButton; }
    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    AutofillListModel* listModel() const { return m_model; }
    QWidget* currentPage() const;

    // The line held down by the mouse, -1 for none; its row draws darker.
    int pressedLine() const { return m_pressedLine; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    QWidget* makeLockedPage();
    QWidget* makeRegistrationPage();
    QWidget* makeListPage();
    void update();
    void loadIcon(const QString& host);
    QImage icon(const QString& host) const { return m_icons.value(host); }

    AutofillChooser& m_chooser;
    Platform& m_platform;
    std::unique_ptr<SiteIconLoader> m_loader;
    QHash<QString, QImage> m_icons;
    QSet<QString> m_asked;
    QStackedWidget* m_pages = nullptr;
    QWidget* m_lockedPage = nullptr;
    QWidget* m_registrationPage = nullptr;
    QWidget* m_listPage = nullptr;
    QLabel* m_siteName = nullptr;
    QPushButton* m_unlockButton = nullptr;
    QPushButton* m_saveButton = nullptr;
    QPushButton* m_cancelButton = nullptr;
    QLineEdit* m_search = nullptr;
    QListView* m_list = nullptr;
    AutofillListModel* m_model = nullptr;
    int m_pressedLine = -1;
    // The unlocks and icon loads it starts; a load that ends after the window is gone shows nothing.
    TaskScope m_tasks;
};
