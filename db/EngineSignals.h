#pragma once
// The Firebird client ends every attachment of the process when the
// process gets SIGINT or SIGTERM, and the program would go on over dead
// connections. With a handler set, such a signal is handed to the handler
// instead (on a thread of the client library) and the attachments stay, so
// that the program can end as its user would end it.
#include <functional>

// Sets the handler (an empty one gives the signals back to the client).
// False when the client library refused the request.
bool InterceptEngineShutdownOnSignal(std::function<void()> Handler);
