#pragma once

#include "fill/LoginFields.h"

#include <QList>

// Finds the user field, the password field and the login button in an application's windows.
// Bounded in depth and in the number of elements it looks at, so a huge window cannot stall it.
class LoginFieldFinder
{
public:
    static constexpr int kMaxDepth = 24;
    static constexpr int kScanBudget = 800;
    static constexpr int kFillBudget = 1500;
    static constexpr int kMaxListedWindows = 6;

    explicit LoginFieldFinder(AxTree& tree)
        : m_tree(tree)
    { }

    // The focused window first, then (unless `focusedOnly`) the first windows of the application;
    // `budget` elements at most over all of them.
    LoginFields find(qint64 pid, bool focusedOnly, int budget) const;

    // Sets a field and reads it back: true only when the field holds exactly `text` afterwards.
    static bool setFieldValue(AxTree& tree, const AxElement& field, const QString& text);

private:
    struct Walk
    {
        AxElement password;
        AxElement user;
        AxElement button;
        QList<AxElement> textFields;
    };
    void walk(const AxElement& element, int depth, int& budget, Walk& state) const;
    void visit(const AxElement& element, AxRole role, Walk& state) const;

    AxTree& m_tree;
};
