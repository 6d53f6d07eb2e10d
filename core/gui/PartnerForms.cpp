/*
 * Lets windows find and use each other through the interfaces they implement, without knowing each
 * other's classes. Searches walk a snapshot of the screen's windows from front to back and skip
 * those marked by MarkFormDestroying, so the frontmost match wins. The interface is chosen either
 * by C++ type, through dynamic_cast or SupportsInterface, or at run time by QUuid through a table
 * of tests. Functions that process events while they work hold windows by QPointer, since a window
 * may close in the meantime.
 */
#include "core/gui/PartnerForms.h"

#include "core/Busy.h"
#include "core/Exceptions.h"
#include "core/gui/FormUtils.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QWidget>

namespace {
// Name of the dynamic property that MarkFormDestroying sets and isDestroying reads. A window that
// never had it yields an invalid QVariant, which reads as false.
const char* kDestroyingProperty = "orvFormDestroying";

bool isDestroying(const QWidget* w)
{
    return w->property(kDestroyingProperty).toBool();
}

// Ties an ID to a cast. A QUuid known only at run time cannot select a template, so each entry
// carries its ready instantiated test.
struct IIDEntry {
    const char* IID;
    bool (*Test)(QObject*);
};
template <class I>
bool implements(QObject* o)
{
    // A cast across to an interface that need not derive from QObject; it works on the object's
    // real class and gives false for a null pointer.
    return dynamic_cast<I*>(o) != nullptr;
}
// FormSupportsIID knows only the interfaces listed here: one that is left out is reported as
// unsupported even if the window implements it. A new interface looked up by ID needs its line.
const IIDEntry kInterfaces[] = {
    {IInterfaceID::IID, implements<IInterfaceID>},
    {IInterfaceOpen::IID, implements<IInterfaceOpen>},
    {IInterfaceIDGoods::IID, implements<IInterfaceIDGoods>},
    {IInterfaceIDStorage::IID, implements<IInterfaceIDStorage>},
    {IInterfaceIDCards::IID, implements<IInterfaceIDCards>},
    {IInterfaceSeria::IID, implements<IInterfaceSeria>},
    {IInterfaceDateInterval::IID, implements<IInterfaceDateInterval>},
    {IInterfaceIDInInvoice::IID, implements<IInterfaceIDInInvoice>},
    {IInterfaceIDInInvoicesRows::IID, implements<IInterfaceIDInInvoicesRows>},
    {IInterfaceIDOrg::IID, implements<IInterfaceIDOrg>},
    {IInterfaceDateDoc::IID, implements<IInterfaceDateDoc>},
    {IInterfaceNumberDoc::IID, implements<IInterfaceNumberDoc>},
    {IInterfaceBarcode::IID, implements<IInterfaceBarcode>},
    {IInterfaceCODEGoods::IID, implements<IInterfaceCODEGoods>},
    {IInterfaceAutoShowSumma::IID, implements<IInterfaceAutoShowSumma>},
    {IInterfaceFindRecord::IID, implements<IInterfaceFindRecord>},
    {IInterfaceSetMNN::IID, implements<IInterfaceSetMNN>},
    {IInterfaceRefGoodsDestination::IID, implements<IInterfaceRefGoodsDestination>},
    {IInterfaceOutJournalGoodsRowDestination::IID, implements<IInterfaceOutJournalGoodsRowDestination>},
    {IInterfaceInJournalGoodsRowDestination::IID, implements<IInterfaceInJournalGoodsRowDestination>},
    {IInterfaceOutJournalFindRow::IID, implements<IInterfaceOutJournalFindRow>},
    {IInterfaceOutJournalDeleteRow::IID, implements<IInterfaceOutJournalDeleteRow>},
    {IInterfaceRefreshBalancesGoods::IID, implements<IInterfaceRefreshBalancesGoods>},
    {IInterfaceWaybillDestination::IID, implements<IInterfaceWaybillDestination>},
    {IznRefControlInterface::IID, implements<IznRefControlInterface>},
    {IznRefControlInterfaceDetail::IID, implements<IznRefControlInterfaceDetail>},
};

// The windows of the screen, front first, that are not being destroyed.
QList<QPointer<QWidget>> liveForms()
{
    // A copy with guarded pointers, so callers may run code that closes windows: the entry turns
    // null and the loop stays valid. Windows opened after the call are not in it.
    QList<QPointer<QWidget>> out;
    for (QWidget* w : ScreenForms())
        if (!isDestroying(w))
            out << QPointer<QWidget>(w);
    return out;
}
}  // namespace

// The functions from here to SupportsRefControlDetail are plain names for SupportsInterface; the
// type of the Intf argument selects the interface.
bool SupportsInterfaceID(QObject* Form, IInterfaceID*& Intf) { return SupportsInterface(Form, Intf); }
bool SupportsInterfaceOpen(QObject* Form, IInterfaceOpen*& Intf) { return SupportsInterface(Form, Intf); }
bool SupportsInterfaceIDGoods(QObject* Form, IInterfaceIDGoods*& Intf) { return SupportsInterface(Form, Intf); }
bool SupportsInterfaceIDStorage(QObject* Form, IInterfaceIDStorage*& Intf) { return SupportsInterface(Form, Intf); }
bool SupportsInterfaceIDCards(QObject* Form, IInterfaceIDCards*& Intf) { return SupportsInterface(Form, Intf); }
bool SupportsInterfaceSeria(QObject* Form, IInterfaceSeria*& Intf) { return SupportsInterface(Form, Intf); }
bool SupportsInterfaceIDInInvoice(QObject* Form, IInterfaceIDInInvoice*& Intf)
{
    return SupportsInterface(Form, Intf);
}
bool SupportsInterfaceIDInInvoicesRows(QObject* Form, IInterfaceIDInInvoicesRows*& Intf)
{
    return SupportsInterface(Form, Intf);
}
bool SupportsInterfaceRefreshBalancesGoods(QObject* Form, IInterfaceRefreshBalancesGoods*& Intf)
{
    return SupportsInterface(Form, Intf);
}
bool SupportsOutJournalFindRow(QObject* Form, IInterfaceOutJournalFindRow*& Intf)
{
    return SupportsInterface(Form, Intf);
}
bool SupportsOutJournalDeleteRow(QObject* Form, IInterfaceOutJournalDeleteRow*& Intf)
{
    return SupportsInterface(Form, Intf);
}
bool SupportsInterfaceDateInterval(QObject* Form, IInterfaceDateInterval*& Intf)
{
    return SupportsInterface(Form, Intf);
}

bool SupportsRefControl(QObject* Component, IznRefControlInterface*& Intf)
{
    return SupportsInterface(Component, Intf);
}

bool SupportsRefControlDetail(QObject* Component, IznRefControlInterfaceDetail*& Intf)
{
    return SupportsInterface(Component, Intf);
}

bool FormSupportsIID(QObject* Form, const QUuid& IID)
{
    if (!Form)
        return false;
    for (const IIDEntry& e : kInterfaces)
        if (QUuid(QString::fromLatin1(e.IID)) == IID)
            return e.Test(Form);
    return false;
}

QWidget* FindScreenForm(const std::function<bool(QWidget*)>& Test)
{
    // Widgets may be touched only in the GUI thread. A call from another thread gets nullptr, the
    // same answer as when no window matches.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return nullptr;
    // The state is checked again for each window because Test is the caller's code and may have
    // closed or marked a later one. Hidden windows are passed over.
    for (const QPointer<QWidget>& w : liveForms())
        if (w && w->isVisible() && !isDestroying(w) && Test(w))
            return w;
    return nullptr;
}

QWidget* FindFormByInterface(const QUuid& IID)
{
    // Capturing IID by reference is fine because the search finishes before this function returns.
    return FindScreenForm([&IID](QWidget* w) { return FormSupportsIID(w, IID); });
}

void FindInterfaceIDInInvoice(IInterfaceIDInInvoice*& Intf)
{
    FindFormByInterface(Intf);
}

void FindRefGoodsDestination(IInterfaceRefGoodsDestination*& Intf)
{
    // A window that takes goods itself, or a panel inside it that does (a
    // journal's code-set panel on the active tab of its filter area).
    Intf = nullptr;
    // The window itself is asked before its children, which are searched at all depths. Returning
    // true ends the search with Intf set; an implementer that is not opened is skipped and the
    // search goes on to the next window. Visibility is tested for the window only, so a panel's
    // availability rests on its IsOpened().
    FindScreenForm([&Intf](QWidget* w) {
        if (auto* i = dynamic_cast<IInterfaceRefGoodsDestination*>(w); i && i->IsOpened()) {
            Intf = i;
            return true;
        }
        for (QWidget* c : w->findChildren<QWidget*>())
            if (auto* i = dynamic_cast<IInterfaceRefGoodsDestination*>(c); i && i->IsOpened()) {
                Intf = i;
                return true;
            }
        return false;
    });
}

void FindOutJournalGoodsRowDestination(IInterfaceOutJournalGoodsRowDestination*& Intf)
{
    Intf = nullptr;
    if (!qApp)
        return;
    // Does not go through FindScreenForm, so a hidden window can be the destination as long as it
    // reports itself opened.
    for (const QPointer<QWidget>& w : liveForms())
        if (auto* i = w ? dynamic_cast<IInterfaceOutJournalGoodsRowDestination*>(w.data()) : nullptr; i && i->IsOpened()) {
            Intf = i;
            return;
        }
}

void FindInJournalGoodsRowDestination(IInterfaceInJournalGoodsRowDestination*& Intf)
{
    Intf = nullptr;
    if (!qApp)
        return;
    // Unlike the outgoing journal search above, this one also requires the window to be visible.
    for (const QPointer<QWidget>& w : liveForms())
        if (auto* i = w && w->isVisible() ? dynamic_cast<IInterfaceInJournalGoodsRowDestination*>(w.data()) : nullptr;
            i && i->IsOpened()) {
            Intf = i;
            return;
        }
}

void RefreshBalancesGoodsInOpenForms()
{
    if (!qApp)
        return;
    for (const QPointer<QWidget>& w : liveForms()) {
        // Tested before each window, because the events processed in the previous round may have
        // begun the shutdown.
        if (AppTerminating())
            return;
        if (!w)
            continue;  // closed by an earlier refresh
        if (auto* i = dynamic_cast<IInterfaceRefreshBalancesGoods*>(w.data())) {
            i->RefreshBalancesGoods();
            // Lets the window repaint and input be handled between refreshes. Other code can run
            // here, so callers must expect windows to have closed by the time this returns.
            QCoreApplication::processEvents();
        }
    }
}

void RefreshBalancesGoodsDeferred()
{
    PostDeferredProc(0, [] { RefreshBalancesGoodsInOpenForms(); });
}

bool WaitOpen(QObject* Form)
{
    IInterfaceOpen* intf = nullptr;
    // Past this check intf is set. It is a plain pointer into Form, usable only while Form exists.
    if (!SupportsInterfaceOpen(Form, intf))
        throw Exception(QStringLiteral("Интерфейс InterfaceOpen не найден в функции WaitOpen"));
    QPointer<QObject> guard(Form);
    // The guard is tested before intf is used, and again after the loop, since the events
    // processed here may destroy the form. An opening that takes 120 ms is noticed after the third
    // pause, at about 150 ms. On shutdown the wait ends early and the result is whatever
    // IsOpened() says then.
    while (!AppTerminating() && guard && intf->IsOpening()) {
        QThread::msleep(50);
        QCoreApplication::processEvents();
    }
    return guard ? intf->IsOpened() : false;
}

// Takes a window out of the searches while it still exists but is being torn down. Nothing here
// clears the mark, and the Supports functions and FormSupportsIID do not look at it when given a
// window directly.
void MarkFormDestroying(QWidget* Form)
{
    if (Form)
        Form->setProperty(kDestroyingProperty, true);
}
