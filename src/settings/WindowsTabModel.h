#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

class Clock;
class WindowsKeyStore;
class WindowsLink;
class WindowsRelay;

// The rules of the settings tab "윈도우": which form it shows, when "정하기" may be pressed, and
// what the status rows read. The keychain and settings it shows are read anew on every call.
class WindowsTabModel
{
public:
    static constexpr int minimumPasswordLength = 8;

    WindowsTabModel(WindowsKeyStore& keys, WindowsRelay& relay, WindowsLink& link, Clock& clock);

    // Set up while the keys exist; the status rows show then, the set-up rows otherwise.
    bool isSetUp() const;
    QString footer() const;

    // "정하기": a password of at least 8 user-perceived characters, typed the same twice, and a
    // code that is not blank.
    static bool canSetUp(const QString& password, const QString& again, const QString& code);
    // Stores new keys and the code; false with nothing changed when the keys could not be made.
    QCoro::Task<bool> setUp(QString password, QString code);

    QString connectionCode() const;
    // "아직" before the first upload, else how long ago it was.
    QString lastSent() const;
    std::optional<QString> uploadError() const;
    // "지금 보내기".
    QCoro::Task<> sendNow();
    // "비밀번호 바꾸기": the keys go, the code stays.
    void unlink();

private:
    WindowsKeyStore& m_keys;
    WindowsRelay& m_relay;
    WindowsLink& m_link;
    Clock& m_clock;
};
