#pragma once
// What the walks through the settings window share: the window opened on a
// node, closed without saving, and a control of the current page by name.
#include "settings/gui/ParamProgForm.h"

#include <QApplication>
#include <QPointer>
#include <QTreeWidget>
#include <gtest/gtest.h>

class SettingsWindowSteps {
protected:
    static QPointer<Tk5ParamProgForm> Open(const char* Path) {
        QPointer<Tk5ParamProgForm> w = Tk5ParamProgForm::ShowForm();
        w->resize(1100, 760);
        w->TreeView->setCurrentItem(w->FindNode(QString::fromUtf8(Path)));
        return w;
    }
    static void Close(QPointer<Tk5ParamProgForm> W) {
        W->ActionCloseExecute();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    template <class T>
    static T* C(QWidget* Page, const char* Name) {
        T* w = Page->findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(w, nullptr) << Name;
        return w;
    }
};
