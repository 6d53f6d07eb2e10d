#pragma once
// Registers the access rights of outgoing invoices (called once at start-up).
void RegisterDocsOutModule();
