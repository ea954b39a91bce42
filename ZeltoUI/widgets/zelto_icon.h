#pragma once

#include <QIcon>

namespace zelto::ui {

// The program's icon (a fax sheet on the product's blue).
QIcon ZeltoIcon();

}  // namespace zelto::ui
