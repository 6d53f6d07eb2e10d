#pragma once
// The built-in HTTP server joins the program: the data module's check of
// the server (at log-on and after the settings page saves) applies the
// workstation's settings to it.
void RegisterHttpServerModule();
