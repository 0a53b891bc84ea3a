#pragma once

#include "platform/desktop/AxTree.h"

#include <memory>

// The accessibility tree over AT-SPI 2. libatspi is not thread-safe, so every call runs on one
// worker thread of this object, whichever thread asks; each waits 250 ms at most for the application.
class AtspiAxTree final : public AxTree
{
public:
    static constexpr int kTimeoutMs = 250;

    AtspiAxTree();
    ~AtspiAxTree() override;
    AtspiAxTree(const AtspiAxTree&) = delete;
    AtspiAxTree& operator=(const AtspiAxTree&) = delete;

    // False when there is no accessibility bus to talk to.
    bool isAvailable() const;

    AxElement focusedWindow(qint64 pid) override;
    QList<AxElement> windows(qint64 pid) override;
    AxRole role(const AxElement& element) override;
    QList<AxElement> children(const AxElement& element) override;
    std::optional<QString> title(const AxElement& element) override;
    std::optional<QString> value(const AxElement& element) override;
    bool setValue(const AxElement& element, const QString& text) override;
    void focus(const AxElement& element) override;
    bool isFocused(const AxElement& element) override;
    bool isEnabled(const AxElement& element) override;
    bool press(const AxElement& element) override;
    qint64 windowKey(const AxElement& window, qint64 pid) override;

    class Worker;

private:
    std::shared_ptr<Worker> m_worker;
};
