#pragma once

#include <QString>

// The updater's alerts, shown by the application shell (modal); tests answer them.
class UpdatePrompts
{
public:
    virtual ~UpdatePrompts() = default;
    // "새 버전이 있어요" with "업데이트" and "나중에"; true for "업데이트".
    virtual bool offerUpdate() = 0;
    // "업데이트를 못 받았어요" with the reason.
    virtual void downloadFailed(const QString& detail) = 0;
    // "업데이트 실패" with the reason.
    virtual void installFailed(const QString& detail) = 0;
};
