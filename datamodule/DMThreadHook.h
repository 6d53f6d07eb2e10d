#pragma once
// Registers the data module with the background queries (TDBThread): they
// take the logged-in user's connection parameters and session context from
// these functions. Kept apart from DataModule.h because the background-query
// and the upgrade headers declare names of their own that clash with the
// data module's interfaces.
#include <QString>
#include <functional>

class TFbDatabase;

// Owner identifies who installed the hook: removing it with another owner
// (a second data module of a test) leaves the installed one alone.
// ContextKey names who the context stands for (pooled attachments go only
// to the same one).
void InstallDBThreadHook(const void* Owner, std::function<void(TFbDatabase*)> SetLoginParams,
                         std::function<void(TFbDatabase*)> SetContextParams,
                         std::function<QString()> ContextKey = {});
void RemoveDBThreadHook(const void* Owner);
bool DBThreadHookInstalled();

// The database version this build requires (the highest built-in script).
int DmRequiredDatabaseVersion();
