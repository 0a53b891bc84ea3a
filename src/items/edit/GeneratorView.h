#pragma once

#ifndef Q_MOC_RUN
#include "items/edit/GeneratorSession.h"
#endif

#include <QFrame>
#include <functional>

class QCheckBox;
class QLabel;
class QToolButton;

// The password generator popover: a fresh password from the remembered settings, the settings
// themselves, and "사용" to hand the password to the form.
class GeneratorView : public QFrame
{
    Q_OBJECT

public:
    GeneratorView(SettingsStore& standardDefaults, std::function<void(const QString&)> use, QWidget* parent = nullptr);

    const GeneratorSession& session() const { return m_session; }
    // Shows the view as a popover under `anchor`.
    void popUp(QWidget* anchor);

private:
    void refresh();

    GeneratorSession m_session;
    std::function<void(const QString&)> m_use;
    QLabel* m_value;
    QLabel* m_length;
    QToolButton* m_down;
    QToolButton* m_up;
    QCheckBox* m_digits;
    QCheckBox* m_symbols;
    QCheckBox* m_words;
};
