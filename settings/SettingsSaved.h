#pragma once
// Saved settings reach the windows already open: the settings window
// announces each save; a window that keeps settings it read when it opened
// listens and reads them again.
#include <QObject>
#include <functional>

class TSettingsSavedNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    // After "Сохранить" or "Принять" of the settings window has written the
    // pages (local and shared settings).
    void Saved();
};

// The one notifier of the program.
TSettingsSavedNotifier* SettingsSavedNotifier();
// Announces a save (the settings window calls it).
void NotifySettingsSaved();
// Calls Reread after every save while Receiver lives.
void OnSettingsSaved(QObject* Receiver, const std::function<void()>& Reread);
