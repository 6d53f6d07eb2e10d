#pragma once
// Value tags on list items and components, generic value helpers, and the
// registry of window classes that other units open by class name.
//
// Components are QObjects: a component owns the objects whose parent it is,
// in the order they were created, so a tag created with an owner is freed
// with it and found among the owner's children.
#include "core/Exceptions.h"
#include "core/Object.h"
#include "core/StringList.h"
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

// ---- item tags: a typed value attached to a line of a string list
template <class T>
class TOBJHelper : public TObject {
public:
    explicit TOBJHelper(const T& value = T()) : FValue(value) {}
    QString ClassName() const override { return QStringLiteral("TOBJHelper"); }
    T FValue;
    const T& Value() const { return FValue; }
    void SetValue(const T& v) { FValue = v; }

    static TOBJHelper<T>* Create(const T& value) { return new TOBJHelper<T>(value); }
    // Index of the first line whose object is such a tag with an equal value; -1 when none.
    static int GetObjectIndex(const TStrings* List, const T& value) {
        if (!List) return -1;
        for (int i = 0; i < List->Count(); ++i)
            if (auto* h = dynamic_cast<TOBJHelper<T>*>(List->Objects(i)); h && h->FValue == value) return i;
        return -1;
    }
    // Detaches and frees the objects of every line.
    static void FreeStringsObjects(TStrings* List) {
        if (!List) return;
        for (int i = 0; i < List->Count(); ++i) {
            TObject* o = List->Objects(i);
            List->SetObjects(i, nullptr);
            delete o;
        }
    }
};
class TObjHelperString : public TOBJHelper<QString> { using TOBJHelper<QString>::TOBJHelper; };
class TObjHelperInt64 : public TOBJHelper<int64_t> { using TOBJHelper<int64_t>::TOBJHelper; };

// ---- component tags: a typed value owned by the component it tags
template <class T, class Self>
class TCompHelperT : public QObject {
public:
    explicit TCompHelperT(QObject* AOwner = nullptr) : QObject(AOwner) {}
    TCompHelperT(QObject* AOwner, const T& value, const QString& name) : QObject(AOwner), FValue(value) { setObjectName(name); }
    T FValue{};
    const T& Value() const { return FValue; }
    void SetValue(const T& v) { FValue = v; }
    QString Name() const { return objectName(); }

    // The first tag AOwner owns (named pName ignoring case when pName is
    // not empty); created, named pName with an empty value, when missing
    // and CreateNew.
    static Self* GetHelper(QObject* AOwner, const QString& pName, bool CreateNew) {
        if (!AOwner) throw Exception(QStringLiteral("AOwner not assigned in TCompHelper<T>.GetHelper"));
        for (QObject* c : AOwner->children())
            if (auto* h = dynamic_cast<TCompHelperT*>(c); h && (pName.isEmpty() || h->objectName().compare(pName, Qt::CaseInsensitive) == 0))
                return static_cast<Self*>(h);
        if (!CreateNew) return nullptr;
        return new Self(AOwner, T(), pName);
    }
    static Self* GetHelper(QObject* AOwner, bool CreateNew) { return GetHelper(AOwner, QString(), CreateNew); }
    static int GetHelperCount(QObject* AOwner) {
        int n = 0;
        if (AOwner)
            for (QObject* c : AOwner->children()) n += dynamic_cast<TCompHelperT*>(c) != nullptr;
        return n;
    }
    static Self* GetHelper(QObject* AOwner, int Index) {
        int n = 0;
        if (AOwner)
            for (QObject* c : AOwner->children())
                if (auto* h = dynamic_cast<TCompHelperT*>(c)) {
                    if (n == Index) return static_cast<Self*>(h);
                    ++n;
                }
        throw Exception(QStringLiteral("Index %1 is out of range").arg(Index));
    }
    // Depth-first pre-order below Sender (Sender excluded): the first
    // component owning a tag named pName (any tag for an empty name), with
    // an equal value when CheckValue.
    static QObject* FindComponentWithHelper(QObject* Sender, const QString& pName, const T& Value = T(), bool CheckValue = false) {
        if (!Sender) return nullptr;
        for (QObject* c : Sender->children()) {
            if (dynamic_cast<TCompHelperT*>(c)) continue;
            if (Owns(c, pName, Value, CheckValue)) return c;
            if (QObject* r = FindComponentWithHelper(c, pName, Value, CheckValue)) return r;
        }
        return nullptr;
    }
    static bool Owns(QObject* c, const QString& pName, const T& Value, bool CheckValue) {
        for (QObject* t : c->children())
            if (auto* h = dynamic_cast<TCompHelperT*>(t);
                h && (pName.isEmpty() || h->objectName().compare(pName, Qt::CaseInsensitive) == 0) && (!CheckValue || h->FValue == Value))
                return true;
        return false;
    }
};

template <class T>
class TCompHelper : public TCompHelperT<T, TCompHelper<T>> {
public:
    using TCompHelperT<T, TCompHelper<T>>::TCompHelperT;
};
class TCompHelperString : public TCompHelperT<QString, TCompHelperString> {
public:
    using TCompHelperT::TCompHelperT;
};
class TCompHelperInt64 : public TCompHelperT<int64_t, TCompHelperInt64> {
public:
    using TCompHelperT::TCompHelperT;
};

// ---- generic value helpers (the type's own equality and order; first match wins)
template <class T>
struct TCommon {
    static T IfThen(bool AValue, const T& ATrue, const T& AFalse) { return AValue ? ATrue : AFalse; }
    static T Coalesce(const T& Value1, const T& Value2, const T& CoalesceValue) {
        return Value1 != CoalesceValue ? Value1 : Value2;
    }
    static T Coalesce(const std::vector<T>& Arr, const T& CoalesceValue) {
        for (const T& v : Arr)
            if (v != CoalesceValue) return v;
        return CoalesceValue;
    }
    static int IndexOf(const T& AValue, const std::vector<T>& Arr) {
        for (size_t i = 0; i < Arr.size(); ++i)
            if (Arr[i] == AValue) return int(i);
        return -1;
    }
    static int IndexOf(const std::vector<T>& Arr, const T& AValue) { return IndexOf(AValue, Arr); }
    static bool ValueInSet(const T& AValue, const std::vector<T>& Arr) { return IndexOf(AValue, Arr) >= 0; }
    static bool ValueInSet(const std::vector<T>& Arr, const T& AValue) { return IndexOf(AValue, Arr) >= 0; }
    static bool ValueBetween(const T& Value, const T& LowValue, const T& HighValue) {
        return !(Value < LowValue) && !(HighValue < Value);
    }
};

// ---- window classes opened by name
// A window class: its name, a constructor taking the owner and the access
// right a user needs to open it ("" for none).
struct TProjectFormClass {
    QString ClassName;
    std::function<QObject*(QObject* owner)> Create;
    QString RightKey;
};
// Appends a class (duplicates are not checked); called by each window unit's
// register function. With a right key the window opens, by whatever path,
// only for a user who holds it (CheckAccessRight).
void RegisterProjectForm(const QString& className, std::function<QObject*(QObject* owner)> create,
                         const QString& rightKey = QString());
// Whether the current user may open the class: true for a class without a
// right key, false for an unknown class.
bool ProjectFormAllowed(const QString& className);
// The first registered class of that name, ignoring case; nullptr when absent.
const TProjectFormClass* FindProjectFormClass(const QString& className);
void ClearProjectForms();  // at program end
