/*
 * Passes requests to end the program to a callback on the event loop: a socket notifier watches
 * the listener's handle, and each activation hands over all waiting requests in turn.
 */
#include "ZeltoUI/print_to_fax/end_request_watch.h"

#include <QSocketNotifier>

#include "platform/system.h"

namespace zelto::ui {

CEndRequestWatch::CEndRequestWatch(std::function<void(const std::string&)> onRequest, QObject* parent)
    : QObject(parent), m_onRequest(std::move(onRequest)) {
    // Without a working listener no notifier is made and the callback never runs.
    if (!m_listener.IsListening()) {
        platform::Trace("ZeltoUI: requests to end the program cannot be caught; they end it at once");
        return;
    }
    m_notifier = new QSocketNotifier(static_cast<qintptr>(m_listener.NativeHandle()), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        for (const auto& what : m_listener.TakeAll()) m_onRequest(what);
    });
}

}  // namespace zelto::ui
