/*
 * Passes the announcement of saved settings to listeners through one shared QObject signal.
 */
#include "settings/SettingsSaved.h"

#include <QCoreApplication>
#include <QPointer>

TSettingsSavedNotifier* SettingsSavedNotifier()
{
    // The application object owns the notifier; QPointer turns null when it is deleted.
    static QPointer<TSettingsSavedNotifier> notifier;
    if (!notifier)
        notifier = new TSettingsSavedNotifier(QCoreApplication::instance());
    return notifier;
}

void NotifySettingsSaved() { emit SettingsSavedNotifier()->Saved(); }

void OnSettingsSaved(QObject* Receiver, const std::function<void()>& Reread)
{
    if (!Receiver || !Reread)
        return;
    QObject::connect(SettingsSavedNotifier(), &TSettingsSavedNotifier::Saved, Receiver, Reread);
}
