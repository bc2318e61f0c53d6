#pragma once
// Every event handler runs through run_handler: a Failure thrown inside it
// ends the handler and is shown in the standard error box, then the program
// goes on with the next event. Nothing else catches.
#include <functional>

namespace tk {

using Handler = std::function<void()>;

void run_handler(const Handler& handler);

// Dispatches every event already queued (input, timers, repaints) and never
// waits. Handlers run to their end, nested, before it returns.
void ProcessMessages();

}  // namespace tk
