// The demo pharmacy's register of producers' registered prices: a few
// medicines with their certificate numbers (one row without), so that the
// register window is full and the search in the state register of medicines
// has numbers to look for.
#include "db/demo/DemoRegistryPrices.h"

#include "core/Variant.h"
#include "db/FbClient.h"

// The insert has no matching clause, so a second call does not update the rows of the first. The
// rows are given in the code and only their dates depend on the day of the run.
void FillDemoRegistryPrices(TFbDatabase* db)
{
    // An empty Mnn or RegNumber stands for a value that is not there and is stored as null; the
    // other texts are stored as they are written.
    struct Row {
        const char *Name, *Form, *Mnn, *Producer, *Country, *Barcode, *RegNumber;
        int PlaceCap;
        double Price;
    };
    const Row rows[] = {
        {"Парацетамол", "таблетки 500 мг", "Парацетамол", "ОАО \"Фармстандарт\"", "Россия", "4601234000017", "ЛП-000101", 20, 25.5},
        {"Ибупрофен", "таблетки покрытые оболочкой 200 мг", "Ибупрофен", "АО \"Синтез\"", "Россия", "4601234000024", "ЛП-000202", 50, 61.2},
        {"Амоксициллин", "капсулы 500 мг", "Амоксициллин", "Hemofarm", "Сербия", "8600123000036", "П N015432/01", 16, 88.0},
        {"Валидол", "таблетки подъязычные 60 мг", "", "ООО \"Озон\"", "Россия", "4601234000048", "", 10, 19.9},
    };
    TFbTransaction tr(nullptr, db);
    tr.StartTransaction();
    TFbQuery q(nullptr, &tr);
    // The producer and country names each occur twice in the statement, so the owner columns get
    // the same values as the producer's. The dates are counted by the server: 400 days before the
    // day of the fill.
    q.SetSQL(QStringLiteral(
        "insert into registry_prices (name, form, mnn, name_producer, name_producer_country, name_owner, "
        "name_owner_country, barcode, reg_number, place_cap, price, reg_date, date_start, name_source) values (:name, "
        ":form, :mnn, :producer, :country, :producer, :country, :barcode, :reg, :cap, :price, "
        "dateadd(-400 day to current_date), dateadd(-400 day to current_date), 'Демо')"));
    // One query serves all the rows, and each pass sets every parameter again, so a null or a text
    // of one row cannot stay for the next.
    for (const Row& r : rows) {
        q.SetParamByName(QStringLiteral("name"), Variant(QString::fromUtf8(r.Name)));
        q.SetParamByName(QStringLiteral("form"), Variant(QString::fromUtf8(r.Form)));
        // The test looks at the first character: Валидол's "" begins with the terminating zero, so
        // its mnn becomes null, not an empty string.
        q.SetParamByName(QStringLiteral("mnn"), *r.Mnn ? Variant(QString::fromUtf8(r.Mnn)) : Variant::Null());
        q.SetParamByName(QStringLiteral("producer"), Variant(QString::fromUtf8(r.Producer)));
        q.SetParamByName(QStringLiteral("country"), Variant(QString::fromUtf8(r.Country)));
        q.SetParamByName(QStringLiteral("barcode"), Variant(QString::fromUtf8(r.Barcode)));
        q.SetParamByName(QStringLiteral("reg"), *r.RegNumber ? Variant(QString::fromUtf8(r.RegNumber)) : Variant::Null());
        q.SetParamByName(QStringLiteral("cap"), Variant(r.PlaceCap));
        q.SetParamByName(QStringLiteral("price"), Variant(r.Price));
        q.ExecQuery();
    }
    // The rows share one transaction, so other connections see all four or none.
    tr.Commit();
}
