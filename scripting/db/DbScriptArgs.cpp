/*
 * Converts the arguments of a script call into the typed values the database functions need. The
 * readers take a zero-based position, and one past the given arguments counts as absent: it
 * becomes a default, a null object or an error, depending on the reader. Component arguments go
 * through ObjectArg and are then unwrapped from their script handle by the functions of
 * DbScriptObjects. A wrong class raises a script error that counts parameters from one.
 */
#include "scripting/db/DbScriptArgs.h"
#include "core/ClientDataSet.h"
#include "scripting/SynapseModule.h"
#include "scripting/db/DbScriptObjects.h"

#include <QIODevice>
#include <cmath>

namespace dbscript {

TVariantDynArray ArrayArg(TfsMethodHelper& h, int i, bool Lenient)
{
    const Variant v = i < h.Count() ? h.GetVParam(i) : Variant();
    if (!v.IsArray()) {
        if (Lenient) return {};
        throw EVariantTypeCastError(
            QStringLiteral("Could not convert variant of type (%1) into type (Array)").arg(v.TypeName()));
    }
    TVariantDynArray out;
    const int lo = v.LowBound(1), hi = v.HighBound(1);
    // A high bound below the low one must not reach size_t as a negative number; bounds 0..2
    // reserve 3.
    out.reserve(size_t(std::max(0, hi - lo + 1)));
    for (int k = lo; k <= hi; ++k) out.push_back(v.At(k));
    return out;
}

QStringList StringArrayArg(TfsMethodHelper& h, int i)
{
    QStringList out;
    for (const Variant& v : ArrayArg(h, i, false)) out << v.ToString();
    return out;
}

TObject* ObjectArg(TfsMethodHelper& h, int i) { return i < h.Count() ? h.GetVParam(i).ToObject() : nullptr; }

QString StrArg(TfsMethodHelper& h, int i, const QString& Default)
{
    // An explicit Null is not replaced by the default here, unlike in BoolArg.
    return i < h.Count() && !h.GetVParam(i).IsEmpty() ? h.GetVParam(i).ToString() : Default;
}

bool BoolArg(TfsMethodHelper& h, int i, bool Default)
{
    return i < h.Count() && !h.GetVParam(i).IsEmptyOrNull() ? h.GetVParam(i).ToBool() : Default;
}

TFbTransaction* TransactionArg(TfsMethodHelper& h, int i)
{
    TObject* o = ObjectArg(h, i);
    // Nil means no transaction was given; an object of another class is an error.
    if (!o) return nullptr;
    TFbTransaction* tr = DbTransactionOf(o);
    if (!tr) throw EScriptError(QStringLiteral("Параметр %1 должен быть транзакцией, а не %2").arg(i + 1).arg(o->ClassName()));
    return tr;
}

TFbDatabase* DatabaseArg(TfsMethodHelper& h, int i)
{
    TObject* o = ObjectArg(h, i);
    auto* db = dynamic_cast<TFbDatabase*>(DbComponentOf(o));
    if (!db) throw EScriptError(QStringLiteral("Параметр %1 должен быть базой данных").arg(i + 1));
    return db;
}

TClientDataSet* ClientDataSetArg(TfsMethodHelper& h, int i)
{
    auto* c = dynamic_cast<TClientDataSet*>(ObjectArg(h, i));
    if (!c) throw EScriptError(QStringLiteral("Параметр %1 должен быть набором данных (TClientDataSet)").arg(i + 1));
    return c;
}

QIODevice* StreamArg(TfsMethodHelper& h, int i)
{
    auto* s = dynamic_cast<IScriptStream*>(ObjectArg(h, i));
    if (!s || !s->Device()) throw EScriptError(QStringLiteral("Параметр %1 должен быть потоком (TStream)").arg(i + 1));
    return s->Device();
}

QByteArray StreamBytes(QIODevice* d)
{
    const qint64 pos = d->pos();
    // readAll starts at the current position, hence the rewind.
    d->seek(0);
    QByteArray b = d->readAll();
    d->seek(pos);
    return b;
}

void WriteStreamBytes(QIODevice* d, const QByteArray& Bytes)
{
    if (!Bytes.isEmpty() && d->write(Bytes) != Bytes.size())
        throw EInOutError(QStringLiteral("Ошибка записи в поток: %1").arg(d->errorString()));
}

Variant ToScriptArray(const TVariantDynArray& Items) { return Variant::ArrayOf(Items); }

Currency CurrencyOf(const Variant& V)
{
    Variant v = V;
    if (v.IsText()) v = Variant(v.ToString().trimmed().replace(u',', u'.'));
    if (v.IsEmptyOrNull()) return Currency();
    // A Currency value skips the detour through double and its rounding.
    if (v.Type() == VarType::Currency) return v.ToCurrency();
    const double d = v.ToDouble();
    // 12.34567 becomes 123456.7, rounds to 123457 and gives 12.3457.
    return Variant(std::round(d * 10000.0) / 10000.0).ToCurrency();
}

}  // namespace dbscript
