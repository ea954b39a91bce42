/*
 * Shows a message through a replaceable object: ShowMessage forwards to whatever g_boxes points
 * at, which is the Qt implementation until SetMessageBoxes swaps it. The call blocks until the box
 * is answered.
 */
#include "ZeltoUI/widgets/message_boxes.h"

#include <QMessageBox>

namespace zelto::ui {

namespace {

class QtMessageBoxes final : public CMessageBoxes {
public:
    MessageAnswer Show(QWidget* parent, const Message& m) override {
        QMessageBox box(parent);
        box.setWindowTitle(QString::fromStdString(m.caption));
        box.setText(QString::fromStdString(m.text));
        // Without this Qt guesses the format, and text that looks like markup would be rendered
        // instead of shown as written.
        box.setTextFormat(Qt::PlainText);
        switch (m.icon) {
            case MessageIcon::None:
                break;
            case MessageIcon::Information:
                box.setIcon(QMessageBox::Information);
                break;
            case MessageIcon::Warning:
                box.setIcon(QMessageBox::Warning);
                break;
            case MessageIcon::Error:
                box.setIcon(QMessageBox::Critical);
                break;
            case MessageIcon::Question:
                box.setIcon(QMessageBox::Question);
                break;
        }
        if (m.buttons == MessageButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(QMessageBox::Yes);
            // Anything other than Yes, such as closing the box, counts as No.
            return box.exec() == QMessageBox::Yes ? MessageAnswer::Yes : MessageAnswer::No;
        }
        box.setStandardButtons(QMessageBox::Ok);
        box.exec();
        // With a single button, closing the box is the same answer as pressing it.
        return MessageAnswer::Ok;
    }
};

QtMessageBoxes g_realBoxes;
// Never null, so ShowMessage needs no check; SetMessageBoxes turns null into the real boxes.
CMessageBoxes* g_boxes = &g_realBoxes;

}  // namespace

MessageAnswer ShowMessage(QWidget* parent, const Message& message) { return g_boxes->Show(parent, message); }

void SetMessageBoxes(CMessageBoxes* boxes) { g_boxes = boxes ? boxes : &g_realBoxes; }

}  // namespace zelto::ui
