#pragma once
// The HTTP server's line in the main window's status bar: "HTTP-сервер:
// адрес:порт" while it serves, its error when the settings were refused,
// nothing while it is off.
void RegisterHttpServerStatus();
