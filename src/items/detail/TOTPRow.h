#pragma once

#ifndef Q_MOC_RUN
#include "items/detail/CodeRing.h"
#endif

#include <QWidget>
#include <functional>
#include <optional>

class Clock;
class FieldRow;
class QLabel;
class QTimer;

// The live one-time code of the detail's credentials card: the code and a ring counting down the
// period, redrawn every second; nothing at all when the secret gives no code.
class TOTPRow : public QWidget
{
    Q_OBJECT

public:
    TOTPRow(const QString& secret, std::function<void(const QString& code)> onCopy, Clock& clock,
        QWidget* parent = nullptr);

    const std::optional<CodeRing>& ring() const { return m_ring; }
    // One tick: the code and ring at the clock's time.
    void tick();

private:
    QString m_secret;
    std::function<void(const QString&)> m_onCopy;
    Clock& m_clock;
    std::optional<CodeRing> m_ring;
    FieldRow* m_row = nullptr;
    QLabel* m_code = nullptr;
    class Ring* m_ringView = nullptr;
    QTimer* m_timer;
};
