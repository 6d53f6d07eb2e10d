#pragma once
// Settings pages and their registry. Every page is a frame of its own class,
// registered once under its place in the settings tree, a path of words
// joined by ": " ("Общие: Цвета: Остатки"). The settings window
// (Tk5ParamProgForm) builds its tree from the registry in registration
// order, creates a page when its node is first selected (or a search visits
// it), asks every page it created to save, and tells pages that the window
// closes.
//
// A page's constructor builds its controls and reads every value it shows
// (it writes nothing); Save writes every value back and raises an exception
// with a message for the user when a value fails its check.
#include <QFrame>
#include <QString>
#include <functional>
#include <vector>

class IInterfaceParamsSave {
public:
    virtual ~IInterfaceParamsSave() = default;
    virtual void Save() = 0;
};
class IInterfaceParamsSaveNeedReopen {
public:
    virtual ~IInterfaceParamsSaveNeedReopen() = default;
    // True when the values just saved take effect after a restart only.
    virtual bool NeedReopen() = 0;
};
class IInterfaceParamsBeforeClose {
public:
    virtual ~IInterfaceParamsBeforeClose() = default;
    // The window closes, with or without saving.
    virtual void DoBeforeClose() = 0;
};

// Base of the pages: a frame that saves.
class TParamsFrame : public QFrame, public IInterfaceParamsSave {
public:
    explicit TParamsFrame(QWidget* AOwner = nullptr) : QFrame(AOwner) {}
};

// The blank page: shown for a node without a page and while a search runs.
class TEmptyFrame : public TParamsFrame {
public:
    explicit TEmptyFrame(QWidget* AOwner = nullptr);
    void Save() override {}
};

// Makes a page with the settings window as owner.
using TParamsFrameClass = std::function<QWidget*(QWidget* AOwner)>;

struct TParamsFramesRec {
    QString ClassName;            // the page class's name (one instance per window)
    TParamsFrameClass FrameClass; // empty: the node keeps its place, shows the blank page
    QString Caption;              // the normalised path
};

// Every colon followed by no, one or two blanks comes out followed by one
// blank; blanks before a colon stay.
QString NormalizeSettingsPath(const QString& Path);
// Appends a page to the registry (no check for repeats).
void RegisterSettingsFrame(const QString& ClassName, TParamsFrameClass FrameClass, const QString& Path);
template <class T>
void RegisterSettingsFrame(const QString& ClassName, const QString& Path) {
    RegisterSettingsFrame(ClassName, [](QWidget* AOwner) -> QWidget* { return new T(AOwner); }, Path);
}
// The registry in registration order.
const std::vector<TParamsFramesRec>& ParamsFrames();
// Empties the registry (tests).
void ClearParamsFrames();
