#pragma once

#include <QColor>
#include <QFont>
#include <QWidget>

// A small capsule chip: an optional symbol and a text in the tint, on the tint at 12 %. The text takes
// the tint deepened (or lightened on a dark palette) until it reads on that fill.
class Pill : public QWidget
{
    Q_OBJECT

public:
    Pill(const QString& text, const QString& symbol, const QColor& tint, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QColor tint() const { return m_tint; }
    // The colour the text and symbol are drawn in.
    QColor ink() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    // For chips of another size: font and padding.
    void setMetrics(const QFont& font, int horizontal, int vertical);
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QString m_symbol;
    QColor m_tint;
    QFont m_font;
    int m_horizontal = 8;
    int m_vertical = 3;
};

// A person's name in that person's colour.
class OwnerPill : public Pill
{
    Q_OBJECT

public:
    explicit OwnerPill(const QString& name, QWidget* parent = nullptr);
};
