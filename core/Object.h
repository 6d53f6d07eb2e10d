#pragma once
// Base of the program's objects that travel inside variants and reach scripts.
// A variant never owns the object: it holds the object's anchor, which reads
// as nullptr once the object is destroyed, so a stale reference gives an
// error, never a crash.
#include <QString>
#include <atomic>
#include <memory>

class TObject;

struct TObjectAnchor {
    std::atomic<TObject*> object{nullptr};
};

class TObject {
public:
    TObject() : m_anchor(std::make_shared<TObjectAnchor>()) { m_anchor->object = this; }
    TObject(const TObject&) : TObject() {}
    TObject& operator=(const TObject&) { return *this; }
    virtual ~TObject() { m_anchor->object = nullptr; }
    virtual QString ClassName() const { return QStringLiteral("TObject"); }
    const std::shared_ptr<TObjectAnchor>& Anchor() const { return m_anchor; }

private:
    std::shared_ptr<TObjectAnchor> m_anchor;
};
