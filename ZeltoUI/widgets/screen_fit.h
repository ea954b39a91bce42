#pragma once

#include <QSize>

class QWidget;

namespace zelto::ui {

// Gives a dialog built with layouts its first size: `wanted` (what its layout asks for
// when not given, never less than its minimum), but never
// more than the work area of its screen leaves once the window frame is added, so that
// every control can be reached on a small screen or at a large scale factor. The
// minimum size is kept within the work area too.
void FitToWorkArea(QWidget* dialog, QSize wanted = {});

}  // namespace zelto::ui
