// CXColorStatic: own colours, own font, immediate repaint.
#include "XColorStatic.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QStyle>

// Both colours are read from the palette once, here. A later palette change does not reach them;
// SetTextColor and SetBkColor do.
CXColorStatic::CXColorStatic(const QString& text, QWidget* parent)
    : QLabel(text, parent), m_Font(parent ? parent->font() : QApplication::font()),
      m_TextColor(palette().color(QPalette::ButtonText)),
      m_BkColor(palette().color(QPalette::Button)) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setWordWrap(true);
}

void CXColorStatic::SetFont(const QFont& desc) {
    m_Font = desc;
    // The bold flag decides the weight, whatever weight desc came with.
    m_Font.setWeight(m_bBold ? QFont::Bold : QFont::Normal);
    repaint();
}

void CXColorStatic::SetBold(bool on) {
    m_bBold = on;
    // This starts from the widget's font, so a font given earlier to SetFont is dropped. To have
    // both, set bold first and the font after it.
    SetFont(font());
}

void CXColorStatic::SetTextColor(const QColor& colour) {
    m_TextColor = colour;
    repaint();
}

void CXColorStatic::SetBkColor(const QColor& colour) {
    m_BkColor = colour;
    repaint();
}

void CXColorStatic::SetMargins(int left, int top) {
    m_LeftMargin = left;
    m_TopMargin = top;
    repaint();
}

void CXColorStatic::SetIcon(const QIcon& icon) {
    m_Icon = icon;
    repaint();
}

void CXColorStatic::SetTextNow(const QString& text) {
    setText(text);
    repaint();
}

// Replaces QLabel's painting altogether, so the text is drawn as plain text with this class's own
// margins.
void CXColorStatic::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), m_BkColor);
    if (!m_Icon.isNull()) {
        const int size = style()->pixelMetric(QStyle::PM_LargeIconSize, nullptr, this);
        // QRect's centre lies half a pixel low for even sizes, hence the + 1: in a width of 100
        // the centre is 49, and a 32-pixel icon starts at 34, leaving 34 on both sides.
        const QRect box(rect().center().x() - size / 2 + 1, rect().center().y() - size / 2 + 1,
                        size, size);
        m_Icon.paint(&painter, box);
        return;
    }
    painter.setFont(m_Font);
    painter.setPen(m_TextColor);
    QRect box = rect();
    box.setLeft(box.left() + m_LeftMargin);
    box.setTop(box.top() + m_TopMargin);
    int flags = alignment() & Qt::AlignHorizontal_Mask;
    // Vertically centred text is kept on a single line; with any other vertical alignment it wraps
    // from the top margin down.
    if (alignment() & Qt::AlignVCenter) {
        flags |= Qt::AlignVCenter | Qt::TextSingleLine;
    } else {
        flags |= Qt::AlignTop | Qt::TextWordWrap;
    }
    painter.drawText(box, flags, text());
}

void CXColorStatic::changeEvent(QEvent* event) {
    // A new window font (the dialog's font changed) carries the weight over.
    if (event->type() == QEvent::FontChange) {
        m_Font = font();
        m_Font.setWeight(m_bBold ? QFont::Bold : QFont::Normal);
    }
    QLabel::changeEvent(event);
}
