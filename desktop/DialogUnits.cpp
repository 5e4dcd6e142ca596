// Dialog units from font metrics.
#include "DialogUnits.h"

#include <QFontMetrics>
#include <QString>

namespace {

// Rounded a * b / c, as the conversion of dialog units has always rounded.
int MulDiv(int a, int b, int c) {
    const long long p = static_cast<long long>(a) * b;
    // Adding half the divisor away from zero rounds halves outward: 5 * 6 / 4 is 7.5 and gives 32
    // / 4 = 8, and -7.5 gives -8.
    return static_cast<int>(p >= 0 ? (p + c / 2) / c : (p - c / 2) / c);
}

} // namespace

DialogUnits::DialogUnits(const QFont& font) {
    const QFontMetrics metrics(font);
    static const QString letters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // There are 52 letters, so dividing by 26 gives twice the average; adding 1 and halving rounds
    // it. An advance of 338 gives 13, then 7.
    m_BaseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    m_BaseY = metrics.height();
    if (m_BaseX < 1) {
        m_BaseX = 1;
    }
    if (m_BaseY < 1) {
        m_BaseY = 1;
    }
}

int DialogUnits::X(int units) const {
    return MulDiv(units, m_BaseX, 4);
}

int DialogUnits::Y(int units) const {
    return MulDiv(units, m_BaseY, 8);
}

QRect DialogUnits::Rect(int x, int y, int cx, int cy) const {
    const int left = X(x), top = Y(y);
    // With a base of 7, one-unit boxes at 1 and 2 span pixels 2 to 4 and 4 to 5: widths differ,
    // but no gap opens.
    return QRect(left, top, X(x + cx) - left, Y(y + cy) - top);
}
