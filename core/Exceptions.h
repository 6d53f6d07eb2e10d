/*
 * Carries error text as a QString through C++ exceptions and keeps a UTF-8 copy beside it for
 * what(). Clone() and Raise() copy and rethrow an exception through a base reference without
 * losing its concrete type, and the macro writes the overrides this needs for each derived class.
 * A handler for a base also takes what derives from it: one for EInOutError catches EFileNotFound.
 */
#pragma once
// Exceptions of the program: each carries a Russian (or platform) message.
#include <QString>
#include <QByteArray>
#include <exception>

class Exception : public std::exception {
public:
    explicit Exception(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    ~Exception() override = default;
    const char* what() const noexcept override { return m_utf8.constData(); }
    const QString& Message() const { return m_message; }
    void SetMessage(const QString& m) { m_message = m; m_utf8 = m.toUtf8(); }
    // The class name as scripts and error reports show it.
    virtual QString ClassName() const { return QStringLiteral("Exception"); }
    // The copy is allocated with new and belongs to the caller.
    virtual Exception* Clone() const { return new Exception(*this); }
    [[noreturn]] virtual void Raise() const { throw *this; }

private:
    // Must stay declared before m_utf8: the constructor moves the message in here and then
    // converts this member.
    QString m_message;
    // Owns the bytes what() points to, so that pointer lasts only until SetMessage() or the end of
    // the object.
    QByteArray m_utf8;
};

// Clone and Raise are repeated in each class because "new Name(*this)" and "throw *this" use the
// static type; an inherited version would cut the object down to Base.
#define ORV_DECLARE_EXCEPTION(Name, Base, DefaultMessage)                                 \
    class Name : public Base {                                                            \
    public:                                                                               \
        explicit Name(QString message = QStringLiteral(DefaultMessage))                   \
            : Base(std::move(message)) {}                                                 \
        QString ClassName() const override { return QStringLiteral(#Name); }              \
        Exception* Clone() const override { return new Name(*this); }                     \
        [[noreturn]] void Raise() const override { throw *this; }                         \
    };

// Silent abort: handlers that report errors skip it.
ORV_DECLARE_EXCEPTION(EAbort, Exception, "Operation aborted")
ORV_DECLARE_EXCEPTION(EIntOverflow, Exception, "Integer overflow")
ORV_DECLARE_EXCEPTION(ERangeError, Exception, "Range check error")
ORV_DECLARE_EXCEPTION(EConvertError, Exception, "Conversion error")
ORV_DECLARE_EXCEPTION(EVariantError, Exception, "Invalid variant operation")
ORV_DECLARE_EXCEPTION(EVariantTypeCastError, EVariantError, "Invalid variant type conversion")
ORV_DECLARE_EXCEPTION(EZeroDivide, Exception, "Floating point division by zero")
ORV_DECLARE_EXCEPTION(EInOutError, Exception, "I/O error")
ORV_DECLARE_EXCEPTION(EFileNotFound, EInOutError, "File not found")
ORV_DECLARE_EXCEPTION(EFOpenError, EInOutError, "Cannot open file")
ORV_DECLARE_EXCEPTION(EFCreateError, EInOutError, "Cannot create file")
ORV_DECLARE_EXCEPTION(ENotSupported, Exception, "Not supported")
ORV_DECLARE_EXCEPTION(EListError, Exception, "List index out of bounds")
ORV_DECLARE_EXCEPTION(EStringListError, EListError, "String list error")
