#pragma once

#include "fill/LoginFieldFinder.h"
#include "platform/desktop/DesktopApp.h"
#include "shared/items/Item.h"

#include <QList>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <utility>

#ifndef Q_MOC_RUN
#include <QCoro/QCoroTask>
#endif

class AxTree;
class Clock;
class DesktopSession;
class KeySynth;
class SettingsStore;

// Puts a login into the application in front: through the accessibility tree where the form takes
// the values, else as typed keys; then submits the form unless "autoSubmit" is off. A value is
// typed only into the field that has been seen to hold the focus.
class LoginFill
{
public:
    struct Layers
    {
        AxTree& tree;
        KeySynth& keys;
        DesktopSession& session;
        Clock& clock;
        const SettingsStore& sharedDefaults;
    };
    // The application and site the submit step goes by, read when it runs.
    using Capture = std::function<std::pair<std::optional<DesktopApp>, std::optional<QString>>()>;

    static constexpr int kTargetPasses = 75;
    static constexpr std::chrono::milliseconds kTargetStep {20};

    LoginFill(Layers layers, Capture capture);
    // Ends the sequences still waiting: their sleeps wake at once and they return untouched.
    ~LoginFill();
    LoginFill(const LoginFill&) = delete;
    LoginFill& operator=(const LoginFill&) = delete;

    // Waits up to 1.5 s for `target` to come forward, then fills its form.
    QCoro::Task<> fillSequence(DesktopApp target, Item item, bool isWeb);
    QCoro::Task<> submitLogin();
    // Fill-on-load: the values go in without typing; the password is typed only when the login
    // button stays disabled. Never submits, never types the username.
    QCoro::Task<> fillFound(LoginFields fields, DesktopApp app, Item item);

    // The items to save so that only `chosen` carries `key` among `activeItems` (each changed item
    // once; `chosen` last, when it lacked the key).
    static QList<Item> bindingChanges(const QList<Item>& activeItems, const Item& chosen, const QString& key);

private:
    // False when the filler went away meanwhile: the caller returns at once.
    QCoro::Task<bool> sleep(std::chrono::milliseconds duration);
    bool isFront(const DesktopApp& app) const;
    // Ctrl+A and the text, when `field` has the focus; false (nothing typed) otherwise.
    bool typeInto(const AxElement& field, const QString& text);
    QCoro::Task<> typeWithoutForm(Item item);

    Layers m_layers;
    Capture m_capture;
    LoginFieldFinder m_finder;
    std::stop_source m_stop;
};
