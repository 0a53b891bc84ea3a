#pragma once

#include "platform/desktop/DesktopApp.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#ifndef Q_MOC_RUN
#include "fill/LoginFields.h"
#include "fill/LoginFill.h"
#include "platform/Date.h"
#include "platform/TaskScope.h"
#include "shared/items/Item.h"

#include <QCoro/QCoroTask>
#endif

class AxTree;
class Clock;
class DesktopSession;
class HotKey;
class KeySynth;
class QuickPanelHost;
class SettingsStore;
class ItemStore;

// The process's quick-open controller: the Alt+Space key, the panel, the application (and site) it
// was called over, and the once-a-second fill-on-load scan of the window in front.
class QuickOpen final : public QObject
{
    Q_OBJECT

public:
    struct Layers
    {
        ItemStore& vault;
        SettingsStore& sharedDefaults;
        Clock& clock;
        DesktopSession& session;
        AxTree& tree;
        KeySynth& keys;
    };
    using PanelFactory = std::function<std::unique_ptr<QuickPanelHost>(QuickOpen&)>;
    using Copy = std::function<void(const QString&)>;

    static constexpr int kScanIntervalMs = 1000;
    static constexpr double kRecheckSeconds = 2.0;
    static constexpr int kCheckedLimit = 301;

    // `ownPid` is this process: an application in front with it is no target.
    QuickOpen(Layers layers, PanelFactory panel, Copy copy, qint64 ownPid, QObject* parent = nullptr);
    ~QuickOpen() override;

    // Takes the key (a refusal is logged once; the tray still opens the panel) and starts the scan.
    void registerHotKey(HotKey& key);

    QCoro::Task<> toggle();
    void showPanel();
    // Hides the panel and hands the keyboard back to the application it was shown over.
    void hidePanel();
    QCoro::Task<> fill(Item item);
    void copyPassword(const Item& item);
    QCoro::Task<> scanFrontWindow();

    std::optional<Item> bestMatch();
    std::optional<QString> appKey() const;
    QList<Item> rows(const QString& search) const;
    // The site, else the target's name; empty when neither.
    QString label() const;
    ItemStore& vault() { return m_layers.vault; }

    const std::optional<DesktopApp>& target() const { return m_target; }
    const std::optional<QString>& site() const { return m_site; }
    void setCapture(std::optional<DesktopApp> target, std::optional<QString> site);
    QuickPanelHost* panel() const { return m_panel.get(); }
    const QSet<qint64>& filledWindows() const { return m_filledWindows; }
    int checkedCount() const { return int(m_checked.size()); }
    bool scanning() const { return m_scanning; }
    bool filling() const { return m_filling; }

    static bool isSkipped(const QString& identity);

signals:
    void quickOpenShown();
    // A fill-on-load examination of a window began (for diagnostics and tests).
    void windowExamined(qint64 windowKey);

private:
    bool panelVisible() const;
    QCoro::Task<> fillFoundFields(LoginFields fields, DesktopApp app, qint64 key);

    Layers m_layers;
    PanelFactory m_panelFactory;
    Copy m_copy;
    qint64 m_ownPid;
    LoginFill m_fill;
    std::unique_ptr<QuickPanelHost> m_panel;
    std::optional<DesktopApp> m_target;
    std::optional<QString> m_site;
    QSet<qint64> m_filledWindows;
    QHash<qint64, Date> m_checked;
    bool m_scanning = false;
    bool m_filling = false;
    QTimer m_scanTimer;
    // What the hot key and the scan timer start; a task that resumes after the object went sees
    // its token stopped.
    TaskScope m_tasks;
};
