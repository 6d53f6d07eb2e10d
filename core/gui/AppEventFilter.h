#pragma once
// The application-wide event filters (the date typing, the cell editors'
// keys, the nearest shortcut, the tool bars' menus): one of each, installed
// on the application the first time it is asked for.
#include <QCoreApplication>
#include <QPointer>

template <class TFilter>
void InstallAppEventFilterOnce()
{
    static QPointer<TFilter> filter;
    if (filter || !qApp)
        return;
    filter = new TFilter(qApp);
    qApp->installEventFilter(filter);
}
