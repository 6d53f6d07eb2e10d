#pragma once
// The interfaces through which a directory element talks to the window or
// list that shows its directory: the window moves to a code, re-reads its
// list or one row, and hands back the codes the user chose.
#include <QString>
#include <cstdint>

struct IznRefControlInterface {
    static constexpr const char* IID = "{626A183D-EEED-4609-8208-E87DC6ABA242}";
    virtual ~IznRefControlInterface() = default;
    virtual QString GetID() = 0;
    virtual void SetID(const QString& Value) = 0;
    virtual int64_t GetIDInt() = 0;
    virtual void SetIDInt(int64_t Value) = 0;
    // (Re)reads the list.
    virtual void Open() = 0;
    // Re-reads one row of the list by code.
    virtual void RefreshRecord(const QString& ID) = 0;
    // Positions the list on the row of that code; true when found.
    virtual bool FindRec(const QString& ID) = 0;
    // Called after the element moved the window to a new code.
    virtual void CheckSetIDEvent() = 0;
    // The class name of the element class the window shows.
    virtual QString GetElementClassName() = 0;
    virtual int64_t GetMultiSelectIDCount() = 0;
    virtual QString GetMultiSelectID(int64_t Index) = 0;
    virtual QString GetFilterString() = 0;
    virtual void SetFilterString(const QString& Value) = 0;
};

struct IznRefControlInterfaceDetail {
    static constexpr const char* IID = "{4F595C11-4C31-44E8-A9A1-EE3E2FE015F1}";
    virtual ~IznRefControlInterfaceDetail() = default;
    virtual QString GetIDDetail() = 0;
    virtual void SetIDDetail(const QString& Value) = 0;
    virtual int64_t GetIDIntDetail() = 0;
    virtual void SetIDIntDetail(int64_t Value) = 0;
    virtual void OpenDetail(const QString& ID) = 0;
    virtual bool FindRecDetail(const QString& ID) = 0;
    virtual void CheckSetIDEventDetail() = 0;
    virtual QString GetElementClassName() = 0;
};
