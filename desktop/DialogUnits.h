// Dialog units: the designed positions and sizes of the dialog templates,
// turned into pixels from the dialog font, so a window keeps its designed
// proportions at any font size.
#pragma once

#include <QFont>
#include <QRect>

class DialogUnits {
public:
    explicit DialogUnits(const QFont& font);

    // Average width of the letters A-Z and a-z, rounded, and the font's
    // height: four horizontal and eight vertical dialog units.
    int BaseX() const { return m_BaseX; }
    int BaseY() const { return m_BaseY; }

    int X(int units) const;
    int Y(int units) const;
    // A rectangle given by its left, top, width and height in dialog units;
    // the edges are mapped, so neighbours that touch in units touch in pixels.
    QRect Rect(int x, int y, int cx, int cy) const;

private:
    int m_BaseX, m_BaseY;
};
