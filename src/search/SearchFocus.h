#pragma once

#include <QObject>

// "qlt.focusSearch": Ctrl+F asks the window's search field to take the keyboard focus.
class SearchFocus final : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    void post() { emit posted(); }

signals:
    void posted();
};
