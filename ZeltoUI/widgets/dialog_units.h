#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QRect>

namespace zeltoui {

// Dialog-unit geometry: a horizontal unit is a quarter of the font's average character
// width, a vertical unit an eighth of its height, so the layout follows the font.
class DialogUnits {
public:
    explicit DialogUnits(const QFont& font) {
        QFontMetrics fm(font);
        baseX_ =
            (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) / 26 + 1) / 2;
        baseY_ = fm.height();
    }
    int X(int dlu) const { return (dlu * baseX_ + 2) / 4; }
    int Y(int dlu) const { return (dlu * baseY_ + 4) / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

private:
    int baseX_ = 6;
    int baseY_ = 13;
};

}  // namespace zeltoui
