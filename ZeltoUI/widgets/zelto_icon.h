#pragma once

#include <QIcon>

namespace zeltoui {

// The program's icon (a fax sheet on the product's blue).
QIcon ZeltoIcon();

}  // namespace zeltoui
