#pragma once

#include <QObject>

#include <functional>
#include <string>

#include "platform/end_request.h"

class QSocketNotifier;

namespace zelto::ui {

// Hands every request from outside to end the program ("SIGTERM", "SIGHUP") to
// `onRequest` on the event loop, where the program can end its own way. While the
// watch lives, such a request no longer ends the process by itself.
class CEndRequestWatch : public QObject {
    Q_OBJECT
public:
    explicit CEndRequestWatch(std::function<void(const std::string&)> onRequest, QObject* parent = nullptr);

    bool IsListening() const { return m_listener.IsListening(); }

private:
    platform::EndRequestListener m_listener;
    std::function<void(const std::string&)> m_onRequest;
    QSocketNotifier* m_notifier = nullptr;
};

}  // namespace zelto::ui
