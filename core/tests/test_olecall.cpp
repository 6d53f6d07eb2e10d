// Late-bound calls by name on the program's own objects.
#include "core/OleCall.h"
#include "core/Object.h"
#include <gtest/gtest.h>

namespace {

// Members: ARGCOUNT (the number of arguments), SETALL (sets every argument to
// 5 and returns "done"), FAIL (raises).
class Callee : public TObject, public IOleDispatch {
public:
    // Compares in upper case, so callers may spell the names freely; -1 reports an unknown name.
    int GetIDsOfNames(const QString& Name) override
    {
        const QString n = Name.toUpper();
        if (n == "ARGCOUNT") return 1;
        if (n == "SETALL") return 2;
        if (n == "FAIL") return 3;
        return -1;
    }
    // The arguments come as pointers, so an assignment through them can reach the caller's
    // variant. Whether it does is decided by InvokeOLEMethod from the by-reference flags.
    Variant Invoke(int DispID, const std::vector<Variant*>& Args) override
    {
        switch (DispID) {
        case 1:
            return int(Args.size());
        case 2:
            for (Variant* a : Args) *a = 5;
            return "done";
        default:
            // Reached by FAIL, whose id is 3. The Errors test expects this text at the end of the
            // message that names the method.
            throw EConvertError(QString::fromUtf8("нет данных"));
        }
    }
};

TEST(OleCall, ArgumentsAndByReference)
{
    Callee c;
    const Variant obj = Variant::FromObject(&c);
    Variant result;
    std::vector<Variant> none;
    InvokeOLEMethod(obj, "ArgCount", none, {}, result);
    EXPECT_EQ(result.ToInt(), 0);

    // Only the second argument is by reference; the third counts as by value.
    std::vector<Variant> params{1, 2, QString("x")};
    InvokeOLEMethod(obj, "SetAll", params, {false, true}, result);
    EXPECT_EQ(result.ToString(), "done");
    // Invoke wrote 5 to all three arguments, so the unchanged 1 and "x" show that it was given
    // copies for those passed by value.
    EXPECT_EQ(params[0].ToInt(), 1);
    EXPECT_EQ(params[1].ToInt(), 5);
    EXPECT_EQ(params[2].ToString(), "x");
}

TEST(OleCall, Errors)
{
    Callee c;
    const Variant obj = Variant::FromObject(&c);
    Variant result = 1;
    std::vector<Variant> params;
    struct Case {
        Variant target;
        QString method;
        std::vector<Variant> params;
        QString message;
    } cases[] = {
        {obj, "Missing", {}, QString::fromUtf8("Метод Missing не найден в указанном объекте")},
        {obj, "SetAll", {Variant::Null()}, QString::fromUtf8("Неправильное значение параметра в AssignVariant")},
        {obj, "SetAll", {Variant()}, QString::fromUtf8("Неправильное значение параметра в AssignVariant")},
        {obj, "Fail", {}, QString::fromUtf8("Ошибка выполнения метода Fail: нет данных")},
        {Variant(7), "ArgCount", {}, "IDispatch not found in Variant parameter (function AsDispatch)"},
        {Variant::FromObject(new TObject), "ArgCount", {}, "IDispatch not found in Variant parameter (function AsDispatch)"},
    };
    // The null and the empty argument fail although SetAll exists, and a target must be an object
    // that can dispatch calls: neither the number 7 nor a plain TObject will do.
    for (Case& k : cases) {
        SCOPED_TRACE(k.message.toStdString());
        try {
            InvokeOLEMethod(k.target, k.method, k.params, {}, result);
            ADD_FAILURE() << "no error";
        } catch (const EOleError& e) {
            EXPECT_EQ(e.Message(), k.message);
        }
        // The plain TObject made in the table belongs to the test and is deleted here. The callee
        // c is a local and must not be, and the IsObject check comes first because one target is a
        // number.
        if (k.target.IsObject() && k.target.ToObject() != &c) delete k.target.ToObject();
    }
    // 32 arguments are the limit: 33 raise ERangeError, not EOleError, and 32 still arrive in
    // full.
    std::vector<Variant> many(33, Variant(1));
    EXPECT_THROW(InvokeOLEMethod(obj, "ArgCount", many, {}, result), ERangeError);
    std::vector<Variant> most(32, Variant(1));
    InvokeOLEMethod(obj, "ArgCount", most, {}, result);
    EXPECT_EQ(result.ToInt(), 32);
}

TEST(OleCall, WindowsComponentsAreNotSupported)
{
    try {
        CreateOleObject("Excel.Application");
        FAIL() << "no error";
    } catch (const EOleSysError& e) {
        EXPECT_TRUE(e.Message().contains("Excel.Application"));
        EXPECT_TRUE(e.Message().contains(QString::fromUtf8("не поддерживается")));
    }
    // Registered with capitals and created in lower case below, so class names are matched without
    // regard to case.
    RegisterOleClass("Orv.Callee", [] { return new Callee; });
    TObject* o = CreateOleObject("orv.callee");
    // Stops the test before a null pointer is wrapped and called.
    ASSERT_NE(o, nullptr);
    Variant result;
    std::vector<Variant> one{3};
    InvokeOLEMethod(Variant::FromObject(o), "argcount", one, {}, result);
    EXPECT_EQ(result.ToInt(), 1);
    // The registered function makes a new object, and the caller of CreateOleObject has to delete
    // it.
    delete o;
}

}  // namespace
