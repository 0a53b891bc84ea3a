#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

// One element of another application's accessibility tree. Opaque: only the tree that handed it out
// can read it. Held only for the length of one fill.
class AxNode
{
public:
    virtual ~AxNode() = default;
};
using AxElement = std::shared_ptr<const AxNode>;

enum class AxRole
{
    other,
    secureTextField,
    textField,
    comboBox,
    button,
};

// Other applications' windows and fields. Every call blocks until the application answers or its
// time runs out, may be made from any thread, and treats an error as "nothing there".
class AxTree
{
public:
    virtual ~AxTree() = default;

    virtual AxElement focusedWindow(qint64 pid) = 0;
    virtual QList<AxElement> windows(qint64 pid) = 0;
    virtual AxRole role(const AxElement& element) = 0;
    virtual QList<AxElement> children(const AxElement& element) = 0;
    virtual std::optional<QString> title(const AxElement& element) = 0;
    virtual std::optional<QString> value(const AxElement& element) = 0;
    // False when the call failed; whether the field took the text is for value() to tell.
    virtual bool setValue(const AxElement& element, const QString& text) = 0;
    virtual void focus(const AxElement& element) = 0;
    virtual bool isFocused(const AxElement& element) = 0;
    virtual bool isEnabled(const AxElement& element) = 0;
    virtual bool press(const AxElement& element) = 0;
    // The same number for the same window for as long as it is open.
    virtual qint64 windowKey(const AxElement& window, qint64 pid) = 0;
};
