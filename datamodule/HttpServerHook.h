#pragma once
// The program's HTTP server as the data module reaches it: the library that
// owns the server sets the check once at start-up; TDM::CheckHTTPServer runs
// it when no OnCheckHTTPServer of its own is set.
#include <functional>

std::function<void()>& DefaultCheckHTTPServer();
