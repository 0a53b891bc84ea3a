/*
 * Keeps the text in the line and the window's text for it in step, in both directions. A user's
 * edit goes through userChanged() into m_bound and out as typed(); text from the window goes into
 * m_bound first and reaches the line through showBound(), which holds it back while the field has
 * the focus.
 */
#include "search/SearchField.h"

#include "search/SearchFocus.h"
#include "search/SearchText.h"

#include <QKeyEvent>

SearchField::SearchField(const QString& prompt, SearchFocus& focus, QWidget* parent)
    : QLineEdit(parent)
{
    setObjectName(QStringLiteral("searchField"));
    setPlaceholderText(prompt);
    setClearButtonEnabled(true);
    // textEdited, unlike textChanged, is not emitted by setText(), so text shown by showBound() is
    // not reported back as typed().
    connect(this, &QLineEdit::textEdited, this, &SearchField::userChanged);
    connect(&focus, &SearchFocus::posted, this, [this] {
        if (isVisible()) {
            window()->activateWindow();
            setFocus(Qt::ShortcutFocusReason);
        }
    });
}

void SearchField::setBoundText(const QString& text)
{
    m_bound = text;
    showBound();
}

void SearchField::showBound()
{
    if (const auto shown = SearchText::toShow(hasFocus(), this->text(), m_bound)) {
        setText(*shown);
    }
}

void SearchField::userChanged(const QString& text)
{
    if (const auto written = SearchText::toWrite(text, m_bound)) {
        m_bound = *written;
        emit typed(m_bound);
    }
}

bool SearchField::event(QEvent* event)
{
    // Esc belongs to the field while it has the focus, ahead of the window's own Esc shortcut.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void SearchField::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        clear();
        // clear() emits no textEdited, so the change is passed on by hand; if m_bound is already
        // empty, typed() is not emitted.
        userChanged(QString());
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void SearchField::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Text that setBoundText() stored during editing appears here, once hasFocus() is false.
    showBound();
}
