/*
 * Describes the settings controls as plain data and moves values between such a description and
 * the settings store. A caller builds a control from a Toggle or Picker, gets its state through
 * read() or selectedIndex() and stores a change through write() or choose(). Both writing
 * functions go through writeSettings(), so a SettingsException does not reach the caller.
 */
#include "settings/SettingsModel.h"

#include "core/ItemStore.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "shared/SharedDefaults.h"

namespace SettingsModel {

namespace K = SharedDefaults::Keys;

// SettingsWindow pairs these entries with its pages by position, so a change in order or number
// has to be made in both places.
QList<Tab> tabs()
{
    return {
        {QStringLiteral("일반"), QStringLiteral("gearshape")},
        {QStringLiteral("보기"), QStringLiteral("eye")},
        {QStringLiteral("보안"), QStringLiteral("lock")},
        {QStringLiteral("자동 채우기"), QStringLiteral("key.viewfinder")},
        {QStringLiteral("윈도우"), QStringLiteral("pc")},
        {QStringLiteral("정보"), QStringLiteral("info.circle")},
    };
}

Toggle prefillUsername()
{
    return {QStringLiteral("새 로그인에 자주 쓰는 아이디 미리 채우기"), K::prefillUsername, true};
}

Toggle showPasswords()
{
    return {QStringLiteral("비밀번호 · 카드 번호 항상 보이기"), K::showPasswords, false};
}

Toggle siteIcons()
{
    return {QStringLiteral("사이트 로고 보이기"), K::siteIcons, true};
}

// The two choices are stored as a Bool, so selectedIndex() compares them by its Bool branch. With
// nothing stored, false selects index 0, sorting by name.
Picker sortOrder()
{
    return {QStringLiteral("정렬"), K::sortRecent, false,
        {{QStringLiteral("이름순"), false}, {QStringLiteral("최근 수정순"), true}}};
}

Toggle unlockAtLaunch()
{
    return {QStringLiteral("앱이 켜질 때 바로 열기 (이 컴퓨터의 로그인 비밀번호로 확인)"), K::unlockAtLaunch, true};
}

// The values are minutes, with 0 for at once and -1, the default, for never.
Picker autoLock()
{
    return {QStringLiteral("자동 잠금"), K::autoLockMinutes, qint64(-1),
        {{QStringLiteral("바로"), qint64(0)}, {QStringLiteral("1분 뒤"), qint64(1)},
            {QStringLiteral("5분 뒤"), qint64(5)}, {QStringLiteral("15분 뒤"), qint64(15)},
            {QStringLiteral("1시간 뒤"), qint64(60)}, {QStringLiteral("4시간 뒤"), qint64(240)},
            {QStringLiteral("하루 뒤"), qint64(1440)}, {QStringLiteral("안 함"), qint64(-1)}}};
}

Toggle lockOnSleep()
{
    return {QStringLiteral("화면이 잠기거나 잠자기에 들어가면 잠금"), K::lockOnSleep, false};
}

// The values are seconds, so 5 minutes is 300. Here 0 means not clearing at all, unlike in
// autoLock(), where 0 acts at once.
Picker clipboard()
{
    return {QStringLiteral("복사한 내용 지우기"), K::clipboardSeconds, qint64(90),
        {{QStringLiteral("30초 뒤"), qint64(30)}, {QStringLiteral("90초 뒤"), qint64(90)},
            {QStringLiteral("5분 뒤"), qint64(300)}, {QStringLiteral("지우지 않음"), qint64(0)}}};
}

Toggle breachCheck()
{
    return {QStringLiteral("유출된 비밀번호 확인"), K::breachCheck, true};
}

Toggle fillOnLoad()
{
    return {QStringLiteral("로그인 페이지 열면 바로 채워 두기"), K::fillOnLoad, true};
}

Toggle autoSubmit()
{
    return {QStringLiteral("채운 뒤 로그인 버튼 누르기"), K::autoSubmit, true};
}

Toggle copyOTP()
{
    return {QStringLiteral("채울 때 일회용 코드 복사"), K::copyOTP, true};
}

namespace {
// Only SettingsException is caught; any other exception from the callable passes through.
template <typename Write> void writeSettings(Write&& write)
{
    try {
        write();
    } catch (const SettingsException&) {
        // The switch shows the value in memory; the next change tries to write again.
    }
}
} // namespace

bool read(const SettingsStore& suite, const Toggle& toggle)
{
    const std::optional<QVariant> stored = suite.value(toggle.key);
    // The type is checked because QVariant would otherwise convert: a stored number 1 would read
    // as true.
    if (!stored || stored->typeId() != QMetaType::Bool) {
        return toggle.defaultValue;
    }
    return stored->toBool();
}

void write(SettingsStore& suite, const Toggle& toggle, bool on)
{
    writeSettings([&] { suite.setValue(toggle.key, on); });
}

int selectedIndex(const SettingsStore& suite, const Picker& picker)
{
    // The default stands in only when the key is absent. A stored value that matches no choice is
    // not replaced by it.
    const QVariant value = suite.value(picker.key).value_or(picker.defaultValue);
    for (qsizetype i = 0; i < picker.choices.size(); ++i) {
        const QVariant& choice = picker.choices.at(i).value;
        // Bools and numbers are kept apart, as a stored true converts to 1 and would select "1분 뒤"
        // in autoLock(). Among numbers the exact type does not matter: an int 5 matches the choice
        // qint64(5).
        const bool same = choice.typeId() == QMetaType::Bool
            ? value.typeId() == QMetaType::Bool && value.toBool() == choice.toBool()
            : value.typeId() != QMetaType::Bool && value.canConvert<qint64>()
                && value.toLongLong() == choice.toLongLong();
        if (same) {
            return int(i);
        }
    }
    return -1;
}

void choose(SettingsStore& suite, const Picker& picker, int index)
{
    // An index of -1, a combo box's "no selection", writes nothing.
    if (index < 0 || index >= picker.choices.size()) {
        return;
    }
    writeSettings([&] { suite.setValue(picker.key, picker.choices.at(index).value); });
}

QStringList personChoices(const ItemStore& vault)
{
    QStringList names;
    for (const VaultInfo& info : vault.personVaults()) {
        names << info.name;
    }
    return names;
}

QString fillSummary(const QString& me)
{
    // With no person set the text is "내 + 공용"; otherwise the name takes the place of "내".
    return (me.isEmpty() ? QStringLiteral("내") : me) + QStringLiteral(" + 공용");
}

} // namespace SettingsModel
