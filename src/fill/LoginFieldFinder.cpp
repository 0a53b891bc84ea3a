/*
 * Walks the accessibility trees of an application's windows depth first and picks a password
 * field, a user field and a login button out of each. Every window starts with a fresh Walk, but
 * all of them draw on one budget, so an element spent in an early window is gone for the later
 * ones. The first window with a password field ends the search.
 */
#include "fill/LoginFieldFinder.h"

#include <QStringList>

namespace {
bool isLoginTitle(const QString& title)
{
    static const QStringList titles {
        QStringLiteral("로그인"), QStringLiteral("log in"), QStringLiteral("login"), QStringLiteral("sign in")};
    return titles.contains(title.toLower());
}
} // namespace

LoginFields LoginFieldFinder::find(qint64 pid, bool focusedOnly, int budget) const
{
    QList<AxElement> windows;
    if (AxElement focused = m_tree.focusedWindow(pid)) {
        windows.append(focused);
    }
    if (!focusedOnly) {
        windows.append(m_tree.windows(pid).mid(0, kMaxListedWindows));
    }
    LoginFields remembered;
    bool haveUser = false;
    for (const AxElement& window : windows) {
        Walk state;
        walk(window, 0, budget, state);
        // With no text field ahead of the password, the first one found anywhere in the window
        // stands in.
        AxElement user = state.user ? state.user : (state.textFields.isEmpty() ? nullptr : state.textFields.first());
        if (state.password) {
            return {user, state.password, state.button};
        }
        // A window without a password is kept only as a fallback: once one has supplied a user
        // field, later windows no longer replace it or its button.
        if (!haveUser) {
            remembered.user = user;
            remembered.button = state.button;
            haveUser = user != nullptr;
        }
    }
    return remembered;
}

void LoginFieldFinder::walk(const AxElement& element, int depth, int& budget, Walk& state) const
{
    if (depth > kMaxDepth || budget <= 0) {
        return;
    }
    --budget;
    visit(element, m_tree.role(element), state);
    for (const AxElement& child : m_tree.children(element)) {
        walk(child, depth + 1, budget, state);
    }
}

void LoginFieldFinder::visit(const AxElement& element, AxRole role, Walk& state) const
{
    switch (role) {
    case AxRole::secureTextField:
        if (!state.password) {
            state.password = element;
            // The nearest text field before the password wins: for search, e-mail, password in
            // tree order, this takes the e-mail field.
            state.user = state.textFields.isEmpty() ? nullptr : state.textFields.last();
        }
        break;
    case AxRole::textField:
    case AxRole::comboBox:
        state.textFields.append(element);
        break;
    case AxRole::button:
        if (!state.button) {
            const std::optional<QString> title = m_tree.title(element);
            if (title && isLoginTitle(*title)) {
                state.button = element;
            }
        }
        break;
    case AxRole::other:
        break;
    }
}

bool LoginFieldFinder::setFieldValue(AxTree& tree, const AxElement& field, const QString& text)
{
    if (!tree.setValue(field, text)) {
        return false;
    }
    // An application may accept the call and still drop or reformat the text, so only the value
    // read back counts.
    return tree.value(field) == text;
}
