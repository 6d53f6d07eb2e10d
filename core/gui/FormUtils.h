#pragma once
// Window and control helpers: the main window and the MDI/SDI arrangement,
// the common opener of child windows, finders, enabling controls with their
// saved state, and keeping controls in place when their parent is resized.
#include <QEvent>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <climits>
#include <functional>

class QMdiArea;
struct QMetaObject;

using TClassList = QList<const QMetaObject*>;

// The application's main window (set by the shell).
QWidget* MainForm();
void SetMainForm(QWidget* Form);
// The MDI area of the main window, when it is an MDI frame.
QMdiArea* MainMdiArea();
bool IsMDIMode();

// Forms of the screen, front first: MDI children and top-level windows.
QList<QWidget*> ScreenForms();
// Data modules and other parentless objects the finders should see.
void RegisterAppComponent(QObject* Component);
// The registered components still alive, in the order of registration.
QList<QObject*> AppComponents();

// Creates a form with Factory while the hourglass shows, shows it when DoShow
// (minimized when asked) and repaints the visible forms.
QWidget* ShowChildForm(const std::function<QWidget*()>& Factory, QObject* Owner = nullptr, bool DoShow = true,
                       bool Minimized = false);
template <class T>
T* ShowChildForm(QObject* Owner = nullptr, bool DoShow = true, bool Minimized = false)
{
    return static_cast<T*>(ShowChildForm([] { return static_cast<QWidget*>(new T()); }, Owner, DoShow, Minimized));
}
// Makes the form an MDI child in MDI mode, a top-level window in SDI mode.
void ApplyChildFormStyle(QWidget* Form);
// Shows the form (restored when minimized) in front, with the keyboard: the
// active child of the MDI area, or the active window.
void ActivateForm(QWidget* Form);
bool IsMDIChild(const QWidget* Form);
bool IsListedForm(const QWidget* Form);
void UpdateVisibleForms();
void CascadeForms();
void TileForms();
// Closes every child window, the last opened first; each may ask about its
// unsaved changes. False when one stayed open (its user chose to keep it).
bool CloseAllChildForms();
bool IsChildMaximized();
int GetClientAreaHeight();
int GetClientAreaWidth();
bool AppInBackground();

// A message posted to forms (in place of window messages).
class TFormMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();
    TFormMessageEvent(int Msg, qintptr WParam, qintptr LParam)
        : QEvent(EventType()), Msg(Msg), WParam(WParam), LParam(LParam) {}
    int Msg;
    qintptr WParam, LParam;
};
void PostMessageToForms(int Msg, qintptr WParam, qintptr LParam);

// Tags of components (a dynamic property "Tag", 0 by default).
int Tag(const QObject* Object);
void SetTag(QObject* Object, int Value);

// Finders --------------------------------------------------------------------
QWidget* FindFormByClass(const QMetaObject* FormClass, QWidget* After = nullptr, bool VisibleOnly = false);
template <class T>
T* FindFormByClass(QWidget* After = nullptr, bool VisibleOnly = false)
{
    return static_cast<T*>(FindFormByClass(&T::staticMetaObject, After, VisibleOnly));
}
QWidget* FindFormByClassName(const QString& ClassName, QWidget* After = nullptr, bool VisibleOnly = false);
QObject* FindOwnedComponent(QObject* Owner, const TClassList& Classes, const QString& Name = QString(),
                            QObject* After = nullptr);
QObject* FindFormComponent(const TClassList& ComponentClasses, const TClassList& FormClasses);
QWidget* FindChildControl(QWidget* Parent, const TClassList& Classes, int Tag = INT_MAX, const QString& Name = QString(),
                          QWidget* After = nullptr, bool Recursive = false);
inline QObject* FirstAssigned(QObject* A, QObject* B) { return A ? A : B; }
int IndexInArray(const void* P, const QList<const void*>& Arr);
int ComponentClassIndex(const QObject* Component, const TClassList& Classes);
inline int ControlClassIndex(const QWidget* Control, const TClassList& Classes)
{
    return ComponentClassIndex(Control, Classes);
}
void SetComponentsVisible(QObject* Owner, bool Visible, const TClassList& Classes);

// Enabling controls ------------------------------------------------------------------
// Mode 0 disable, 1 enable, 2 save and disable, 3 save and enable, 4 restore.
void SetControlsEnabledFiltered(QWidget* Parent, int Mode, bool Recursive, const QList<QWidget*>& ExceptControls,
                                const TClassList& ExceptClasses, const TClassList& OnlyClasses);
void SetControlsEnabled(QWidget* Parent, int Mode, bool Recursive = true);
void SetClassControlsEnabled(QWidget* Parent, int Mode, const TClassList& OnlyClasses, bool Recursive = true);
void SetControlsEnabledExcept(QWidget* Parent, int Mode, const TClassList& OnlyClasses, bool Recursive,
                              const TClassList& ExceptClasses);

// The Enabled state of a control saved by modes 2 and 3.
class TOldEnabledFlag : public QObject {
    Q_OBJECT
public:
    explicit TOldEnabledFlag(QWidget* Owner) : QObject(Owner) {}
    int Tag = 0;
};

// Keeping controls in place ----------------------------------------------------------
class TControlCoordHelper : public QObject {
    Q_OBJECT
public:
    // Raises unless Owner is a control.
    explicit TControlCoordHelper(QObject* Owner);
    void SaveParams();
    int FFirstWidth = 0, FFirstTop = 0, FFirstHeight = 0, FFirstLeft = 0, FFirstClientWidth = 0, FFirstClientHeight = 0;
};
void SaveControlCoords(QWidget* Control);
// Which: 1 left, 2 top, 4 width, 8 height; Half: the same bits take half the change.
void AlignControlToParent(QWidget* Control, QWidget* Parent, uint8_t Which, uint8_t Half);
void AlignChildControls(QWidget* Parent, const QList<QWidget*>& ExceptControls, QWidget* RefParent, uint8_t Which,
                        uint8_t Half);
void AlignControlList(const QList<QWidget*>& Controls, QWidget* Parent, uint8_t Which, uint8_t Half);

// Lets the user drag a control with the left mouse button.
class TMoverMouse : public QObject {
    Q_OBJECT
public:
    static TMoverMouse* Instance();
    void Attach(QWidget* Control);
    void GetMouseDown(QWidget* Sender, Qt::MouseButton Button, int X, int Y);
    void GetMouseMove(QWidget* Sender, Qt::MouseButtons Buttons, int X, int Y);
    int OldX = 0, OldY = 0;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;
};
