#pragma once

// Rights, script modules and hooks of the library, registered once at start-up
// (each part of the library adds its own lines).
void RegisterExchangeModule();
