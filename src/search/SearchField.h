#pragma once

#include <QLineEdit>

class SearchFocus;

// The search field at the top of the sidebar. Every change the user makes is reported at once;
// Esc empties it and goes no further; the focus signal puts the keyboard focus into it.
class SearchField final : public QLineEdit
{
    Q_OBJECT

public:
    SearchField(const QString& prompt, SearchFocus& focus, QWidget* parent = nullptr);

    // The window's text for the field: shown at once unless the user is editing the field, else
    // when editing ends.
    void setBoundText(const QString& text);
    const QString& boundText() const { return m_bound; }

signals:
    // The user changed the text (Esc included); the window's text is already this.
    void typed(const QString& text);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void userChanged(const QString& text);
    void showBound();

    QString m_bound;
};
