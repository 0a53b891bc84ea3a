#pragma once

#include <QList>
#include <QString>
#include <QVariant>

class LoginItem;
class SettingsStore;
class ItemStore;

// The rules of the settings window: its tabs, each control's key, default and choices, and what a
// change writes to the shared settings suite (at once; there is no save step).
namespace SettingsModel {

struct Tab
{
    QString label;
    QString symbol;
    friend bool operator==(const Tab&, const Tab&) = default;
};

struct Choice
{
    QString label;
    QVariant value;
    friend bool operator==(const Choice&, const Choice&) = default;
};

// A toggle bound to a Bool key of the suite, with the default shown while the suite holds none.
struct Toggle
{
    QString label;
    QString key;
    bool defaultValue;
    friend bool operator==(const Toggle&, const Toggle&) = default;
};

// A picker bound to a key of the suite.
struct Picker
{
    QString label;
    QString key;
    QVariant defaultValue;
    QList<Choice> choices;
    friend bool operator==(const Picker&, const Picker&) = default;
};

QList<Tab> tabs();

Toggle prefillUsername();
Toggle showPasswords();
Toggle siteIcons();
Picker sortOrder();
Toggle unlockAtLaunch();
Picker autoLock();
Toggle lockOnSleep();
Picker clipboard();
Toggle breachCheck();
Toggle fillOnLoad();
Toggle autoSubmit();
Toggle copyOTP();

bool read(const SettingsStore& suite, const Toggle& toggle);
void write(SettingsStore& suite, const Toggle& toggle, bool on);
// The index of the stored (or default) value among the choices; -1 when it is none of them.
int selectedIndex(const SettingsStore& suite, const Picker& picker);
void choose(SettingsStore& suite, const Picker& picker, int index);

// The people this machine can fill for: every vault but the household's, in vault order.
QStringList personChoices(const ItemStore& vault);
// "채우기에 나오는 항목": whose items fill here.
QString fillSummary(const QString& me);

} // namespace SettingsModel
