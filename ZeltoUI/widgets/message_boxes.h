#pragma once

#include "common/message.h"

class QWidget;

namespace zelto::ui {

// Every message box of ZeltoUI goes through here, so that tests can see what would
// have been shown and give the answers.
class CMessageBoxes {
public:
    virtual ~CMessageBoxes() = default;
    virtual MessageAnswer Show(QWidget* parent, const Message& message) = 0;
};

MessageAnswer ShowMessage(QWidget* parent, const Message& message);

// Replaces the real boxes (nullptr puts them back). The caller keeps `boxes` alive.
void SetMessageBoxes(CMessageBoxes* boxes);

}  // namespace zelto::ui
