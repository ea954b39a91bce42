#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace zelto::ui {

// Dialog-unit geometry: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height, so the layout follows the font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        QFontMetrics fm(font);
        m_baseX =
            (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
        m_baseY = fm.height();
    }
    int X(int dlu) const { return (dlu * m_baseX + 2) / 4; }
    int Y(int dlu) const { return (dlu * m_baseY + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

private:
    int m_baseX = 6;
    int m_baseY = 13;
};

}  // namespace zelto::ui
