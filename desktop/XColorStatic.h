// A static text control that paints itself in its own colours and its own
// font (the main dialog's value fields and status line).
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QLabel>

class CXColorStatic : public QLabel {
    Q_OBJECT
public:
    // Attaches to the parent's current font (the font the control inherits):
    // the control's own font is made from it.
    explicit CXColorStatic(const QString& text, QWidget* parent = nullptr);

    // Makes the own font from desc with weight 700 when bold is set, else 400,
    // and repaints at once.
    void SetFont(const QFont& desc);
    // Stores the flag and rebuilds the own font from the window's font.
    void SetBold(bool on);
    bool GetBold() const { return m_bBold; }
    const QFont& GetOwnFont() const { return m_Font; }

    void SetTextColor(const QColor& colour);
    void SetBkColor(const QColor& colour);
    void SetMargins(int left, int top);
    // An icon is drawn centred instead of the text; a null icon shows the text.
    void SetIcon(const QIcon& icon);

    // Sets the window text and repaints at once, so the text shows while a
    // long action keeps the event loop from running.
    void SetTextNow(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QFont m_Font;
    QColor m_TextColor;
    QColor m_BkColor;
    bool m_bBold = false;
    int m_LeftMargin = 0, m_TopMargin = 0;
    QIcon m_Icon;
};
