#pragma once
// Registrations of the till's units made at start-up: the access-right keys
// of the receipt window (the window class registers with the windows of
// cash/gui).
void RegisterCashModule();
