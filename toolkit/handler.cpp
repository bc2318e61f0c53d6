/*
 * Runs handlers with Failure reporting and dispatches pending events.
 */
#include "toolkit/handler.h"

#include "platform/failure.h"
#include "toolkit/dialog_service.h"

#include <QCoreApplication>

namespace tk {

void run_handler(const Handler& handler)
{
    if (!handler)
        return;
    // Only Failure is caught; any other exception passes on to the caller.
    try {
        handler();
    } catch (const Failure& failure) {
        show_error(failure.text());
    }
}

void ProcessMessages()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

}  // namespace tk
