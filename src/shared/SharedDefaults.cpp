#include "shared/SharedDefaults.h"

#include "platform/Clock.h"
#include "platform/files/MainProcessLock.h"
#include "platform/files/SettingsError.h"
#include "platform/files/SettingsStore.h"
#include "platform/files/SettingsValue.h"
#include "shared/JsonCoding.h"

#include <QPointF>
#include <algorithm>

namespace SharedDefaults {

void registerSharedDefaults(SettingsStore& suite)
{
    suite.registerDefaults({
        {Keys::showPasswords, false},
        {Keys::siteIcons, true},
        {Keys::sortRecent, false},
        {Keys::autoLockMinutes, int(FillWindow::kAutoLockOff)},
        {Keys::lockOnSleep, false},
        {Keys::clipboardSeconds, 90},
        {Keys::copyOTP, true},
        {Keys::breachCheck, true},
        {Keys::prefillUsername, true},
        {Keys::autoSubmit, true},
        {Keys::fillOnLoad, true},
    });
    if (suite.boolValue(Keys::lockDefaultOff1)) {
        return;
    }
    try {
        suite.setValue(Keys::autoLockMinutes, int(FillWindow::kAutoLockOff));
        suite.setValue(Keys::lockOnSleep, false);
        suite.setValue(Keys::lockDefaultOff1, true);
    } catch (const SettingsException&) {
        // "lockDefaultOff1" stays unset, so the next start tries again.
    }
}

bool isMainApplicationUnlocked(const SettingsStore& suite, const GroupFolder& group)
{
    return suite.boolValue(Keys::macUnlocked) && MainProcessLock::isHeld(group);
}

bool isUnlockedForFill(const SettingsStore& suite, const Clock& clock, const GroupFolder& group)
{
    if (isMainApplicationUnlocked(suite, group)) {
        return true;
    }
    return FillWindow::isOpen(
        suite.doubleValue(Keys::extUnlockedAt), suite.intValue(Keys::autoLockMinutes), clock.now().unix());
}

void markRecent(SettingsStore& suite, const QUuid& itemID)
{
    const QString id = Json::uuidText(itemID);
    try {
        suite.update(Keys::recentIDs, [&](const std::optional<QVariant>& stored) -> std::optional<QVariant> {
            QStringList recent;
            if (stored) {
                const auto list = SettingsValue::normalized(*stored);
                if (list && list->typeId() == QMetaType::QStringList) {
                    recent = list->toStringList();
                }
            }
            recent.removeAll(id);
            recent.prepend(id);
            return QVariant(recent.mid(0, kMaxRecent));
        });
    } catch (const SettingsException&) {
        // The recent list stays as it was; it only orders suggestions.
    }
}

QEasingCurve easeCurve()
{
    static const QEasingCurve curve = [] {
        QEasingCurve bezier(QEasingCurve::BezierSpline);
        bezier.addCubicBezierSegment(QPointF(0.45, 0.0), QPointF(0.15, 1.0), QPointF(1.0, 1.0));
        return bezier;
    }();
    return curve;
}

} // namespace SharedDefaults
