// The till's peripherals: the register and its scripts, departments by VAT
// rate, routing of goods groups to departments and devices, and the
// additional scripts of the receipt window.
#include "settings_pages/SettingsPages.h"

#include "cash/CashRegister.h"
#include "cash/gui/CashRegisterForms.h"
#include "core/DataFolder.h"
#include "core/Exceptions.h"
#include "core/IniFile.h"
#include "core/gui/ParamsGrid.h"
#include "scripting/EventScripts.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>

using K = TKitKind;

namespace {
// Builds the small # button that unloads a script from memory. The action is copied into the
// connection, and the button itself is the context, so the connection ends with the button. It has
// no parent here; the layout it is put in gives it one.
QPushButton* ResetButton(const char* Name, std::function<void()> Reset) {
    auto* b = new QPushButton(QStringLiteral("#"));
    b->setObjectName(QString::fromLatin1(Name));
    b->setToolTip(QStringLiteral("Выгрузить скрипт из памяти сейчас, если загружен"));
    b->setMaximumWidth(30);
    QObject::connect(b, &QPushButton::clicked, b, [Reset] { Reset(); });
    return b;
}
// A script file edit with its label above and its buttons at its right.
void PlaceScript(TKitPage* Page, const QString& Caption, QWidget* Edit, std::initializer_list<QWidget*> Buttons) {
    // Only places: the edit has been made earlier by Make, so the order of these calls sets the
    // look of the page and not the order of saving.
    Page->Column()->addWidget(Page->MakeLabel(Caption, false));
    auto* line = new QHBoxLayout;
    // The stretch of 1 lets the edit take the spare width while the buttons keep their own size.
    line->addWidget(Edit, 1);
    for (QWidget* b : Buttons) line->addWidget(b);
    Page->Column()->addLayout(line);
}
QTableWidget* CashHardwarePagesMakeTable(const char* Name, const QStringList& Heads) {
    // Starts with no rows; the load steps set their number. The heads fix the number of columns,
    // and CellInt later reads them for its messages, so every column needs one.
    auto* t = new QTableWidget(0, int(Heads.size()));
    t->setObjectName(QString::fromLatin1(Name));
    t->setHorizontalHeaderLabels(Heads);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setMinimumHeight(120);
    return t;
}
QString CashHardwarePagesCell(QTableWidget* T, int R, int C) {
    // item() gives null for a cell that never had an item, for example in a row left partly
    // filled; such a cell counts as empty text.
    QTableWidgetItem* i = T->item(R, C);
    return i ? i->text() : QString();
}
// The table owns the new item and deletes the one it replaces. The row must exist already, as
// setItem doesn't add rows.
void CashHardwarePagesSetCell(QTableWidget* T, int R, int C, const QString& Text) { T->setItem(R, C, new QTableWidgetItem(Text)); }
// A cell's integer: empty is 0, anything but a 32-bit integer ends the save.
int CellInt(QTableWidget* T, int R, int C) {
    const QString t = CashHardwarePagesCell(T, R, C).trimmed();
    if (t.isEmpty()) return 0;
    bool ok = false;
    // Parsed as 64 bits first, so a value like 2147483648 is read correctly and then refused by
    // the range check, not cut down to an int.
    const qlonglong v = t.toLongLong(&ok);
    // The message counts rows from 1. The cell's text goes in last, so a % typed by the user can't
    // be taken for a placeholder.
    if (!ok || v < INT_MIN || v > INT_MAX)
        throw Exception(QStringLiteral("\"%1\", строка %2: значение \"%3\" не является целым числом допустимого диапазона")
                            .arg(T->horizontalHeaderItem(C)->text())
                            .arg(R + 1)
                            .arg(t));
    return int(v);
}
// The counterpart of CellInt's rule for empty cells: 0 is shown as an empty cell, and an empty
// cell is read back as 0.
QString ZeroEmpty(int V) { return V ? QString::number(V) : QString(); }
}  // namespace

// Every widget made in the first half has to be placed in the second half, or it has no place on
// the page. The two tables fit into the sequence through AddStep, between the rows made before and
// after them, while AddWidget far below decides where they are seen.
TParamsFrameDocsInvoicesCashHardware::TParamsFrameDocsInvoicesCashHardware(QWidget* AOwner) : TKitPage(AOwner) {
    // Made in the order of saving; placed as the page shows them.
    QWidget* taxDefault = Make(Row(K::Int, "EditCashTaxTypeDefault", "тип налога в кассовом чеке по-умолчанию", LocalProp("CashTaxTypeDefault")));
    QWidget* taxAdv = Make(Row(K::Int, "EditCashTaxTypeAdv", "дополнительный тип налога", LocalProp("CashTaxTypeAdv")));
    QWidget* sysPass = Make(Row(K::Password, "EditKKMSysPassword", "пароль системного администратора ККМ", LocalProp("KKMSysPassword"))
                                .WithHint("Пароль системного администратора требуется для особенных операци, такие как X- и "
                                          "Z-отчет. Если не указан,\nто программа должна запросить пароль в диалоге."));
    QWidget* userPass = Make(Row(K::Password, "EditKKMUserPassword", "стандартный пароль кассира для ККМ", LocalProp("KKMUserPassword"))
                                 .WithHint("Стандартный пароль используется, если не требуется разделение кассиров в ККМ. \n"
                                           "Если не указан, то используются пароли пользователей к программе."));
    QWidget* saveNumber = Make(Row(K::Check, "CheckSaveCashNumberInDB", "Сохранять рег.номер кассового аппарата и тек.смены в чеке",
                                   LocalProp("SaveCashNumberInDB")));
    QStringList devices{QStringLiteral("Устройство по-умолчанию")};
    // The position in the list equals the device number: 0 is the default device, 1 is device 1
    // and 20 is device 20, so a new entry can't go in between.
    for (int i = 1; i <= 20; ++i) devices << QStringLiteral("Устройство №%1").arg(i);
    devices << QString() << QString();
    QWidget* device = Make(Row(K::Combo, "EditCashDefaultDevice", {}, LocalProp("CashDefaultDevice")).WithItems(devices));
    QWidget* detail = Make(Row(K::Combo, "EditDetailCash", "Детализация в чеках (где возможно):", LocalProp("DetailCash"))
                               .WithItems({"Построчно с количеством", "Построчно с суммами, без количества", "Только сумма чека"}));
    QWidget* cashScript = Make(Row(K::File, "EditCashScriptName", "Кассовый аппарат, скрипт:", LocalProp("CashScriptName"))
                                   .WithFilter(CashScriptFileFilter()));
    QWidget* couponScript = Make(Row(K::File, "EditDiscountCouponsPrintScript", "Скрипт печати скидочного купона:",
                                     LocalProp("CashDiscountCouponsPrintScript"))
                                     .WithFilter(CashScriptFileFilter()));
    QWidget* email = Make(Row(K::Text, "EditCashOnlineEmailSeller", "@mail отправителя для ОФД", SharedProp("CashOnlineEmailSeller")));

    GridCashFromGroups = CashHardwarePagesMakeTable("GridCashFromGroups", {"Группы (перечислять- ч\\з запятую)", "Отдел", "Номер устройства",
                                                          "Основания (перечисляются ч\\з запятую)", "Тип налога"});
    GridCashFromGroups->setToolTip(QStringLiteral(
        "Список кодовых групп перечисляется через запятую.\n"
        "Если нужно указать группу с НДС X%, то указать кодовую группу NDS:X (NDS:18,NDS:20) (или :NX - :NDS0,:NDS10,:NDS20)\n"
        "Если нужно указать группу по ID группы, то указать ID группы (12345)\n"
        "Если нужно указать кодовую группу, то применить символ % или * (ЛК%,ЛК*)\n"
        "Если нужно указать товары, которые имеют марку, то использовать тэг :MARK (или :MARKS)\n"
        "Список оснований перечислять через запятую, необходим для ограничения действия правила для указанного списка групп \n"
        "(правило будет действовать только для чеков с указанными основаниями)."));
    AddStep(
        [this] {
            TAppIniFile* ini = AppIniFile();
            const int n = ini->CashDeviceGroupCount();
            GridCashFromGroups->setRowCount(n);
            for (int i = 0; i < n; ++i) {
                CashHardwarePagesSetCell(GridCashFromGroups, i, 0, ini->CashCheckDeviceGroup(i));
                CashHardwarePagesSetCell(GridCashFromGroups, i, 1, ZeroEmpty(ini->CashSectionGroup(i)));
                CashHardwarePagesSetCell(GridCashFromGroups, i, 2, ZeroEmpty(ini->CashDeviceGroup(i)));
                CashHardwarePagesSetCell(GridCashFromGroups, i, 3, ini->CashReasonListGroup(i));
                CashHardwarePagesSetCell(GridCashFromGroups, i, 4, ZeroEmpty(ini->CashTaxTypeGroup(i)));
            }
        },
        [this] {
            QTableWidget* g = GridCashFromGroups;
            // Goes from the bottom up, since removing a row shifts those below it. A blank group
            // text can't be kept in the middle because the save marks the end of the list with
            // one. The rows leave the table itself, so the row numbers in CellInt's messages match
            // what the user sees, and they are gone even if the save then fails.
            for (int r = g->rowCount() - 1; r >= 0; --r)
                if (CashHardwarePagesCell(g, r, 0).trimmed().isEmpty()) g->removeRow(r);
            struct Entry {
                QString Groups, Reasons;
                int Section, Device, Tax;
            };
            std::vector<Entry> rows;
            // The values follow the fields of Entry, not the columns: 0 and 3 are texts, then 1, 2
            // and 4 are numbers. A bad number throws here, with the stored rules still untouched.
            for (int r = 0; r < g->rowCount(); ++r)  // every value checked before anything is written
                rows.push_back({CashHardwarePagesCell(g, r, 0), CashHardwarePagesCell(g, r, 3).trimmed(), CellInt(g, r, 1), CellInt(g, r, 2), CellInt(g, r, 4)});
            TAppIniFile* ini = AppIniFile();
            const int n = int(rows.size());
            // One rule is spread over five values sharing the index i, which the load step reads
            // back with the same index.
            for (int i = 0; i < n; ++i) {
                ini->SetCashCheckDeviceGroup(i, rows[size_t(i)].Groups);
                ini->SetCashSectionGroup(i, rows[size_t(i)].Section);
                ini->SetCashDeviceGroup(i, rows[size_t(i)].Device);
                ini->SetCashReasonListGroup(i, rows[size_t(i)].Reasons);
                ini->SetCashTaxTypeGroup(i, rows[size_t(i)].Tax);
            }
            // With five rules cut down to three, indexes 0 to 2 are rewritten and 3 gets the empty
            // text; index 4 isn't touched.
            ini->SetCashCheckDeviceGroup(n, QString());  // the list ends here
        });

    QWidget* afterSave = Make(Row(K::File, "EditRTLAfterSaveScript", "После сохранения чека выполнить скрипт:", LocalProp("RTLAfterSaveScript"))
                                  .WithFilter(CashScriptFileFilter()));
    QWidget* afterSelect = Make(Row(K::File, "EditRTLAfterSelectGoodScript", "После выбора позиции выполнить скрипт:",
                                    LocalProp("RTLAfterSelectGoodScript"))
                                    .WithFilter(CashScriptFileFilter()));

    GridCashNDSDepartment = CashHardwarePagesMakeTable("GridCashNDSDepartment", {"НДС", "Отдел"});
    AddStep(
        [this] {
            TMyDBIniFile& ini = PagesSharedIni();
            const QList<int> rates = ini.CashNDSDepartmentArr();
            GridCashNDSDepartment->setRowCount(int(rates.size()));
            for (int i = 0; i < rates.size(); ++i) {
                // The rate is shown with QString::number and not ZeroEmpty: a rate of 0 must
                // appear as 0, because the save skips rows whose rate cell is blank.
                CashHardwarePagesSetCell(GridCashNDSDepartment, i, 0, QString::number(rates[i]));
                CashHardwarePagesSetCell(GridCashNDSDepartment, i, 1, QString::number(ini.CashNDSDepartment(rates[i])));
            }
        },
        [this] {
            QTableWidget* g = GridCashNDSDepartment;
            g->setCurrentIndex(QModelIndex());  // an open cell editor hands its text to the table
            std::vector<std::pair<int, int>> rows;
            for (int r = 0; r < g->rowCount(); ++r) {
                // Blank rows are skipped, not removed, so r still numbers the rows as the table
                // shows them. A rate with no department is kept with department 0.
                if (CashHardwarePagesCell(g, r, 0).trimmed().isEmpty()) continue;
                rows.emplace_back(CellInt(g, r, 0), CellInt(g, r, 1));
            }
            TMyDBIniFile& ini = PagesSharedIni();
            // Clearing drops rates deleted from the table. It waits until all rows are parsed, so
            // a bad number leaves the old departments in place.
            ini.CashNDSDepartmentClear();
            for (const auto& [rate, dept] : rows) ini.SetCashNDSDepartment(rate, dept);  // a later row of a rate wins
        });
    QWidget* notNullName = Make(Row(K::Text, "EditOtdelNotNullFieldName", "При непустом поле использовать отдел:",
                                    LocalProp("OtdelNotNullFieldName")));
    // Has no label of its own: it stands right after the field name on one line, and the two
    // together say which department applies when that field isn't empty.
    QWidget* notNullOtdel = Make(Row(K::Combo, "EditOtdelNotNullField", {}, LocalProp("OtdelNotNullField")).WithItems(DepartmentItems()));

    QPushButton* Button5 = ResetButton("Button5", [] { ResetCashScript(); });
    Button3 = new QPushButton(QStringLiteral("Сервис"));
    Button3->setObjectName(QStringLiteral("Button3"));
    connect(Button3, &QPushButton::clicked, this, [] { CreateCashUtilsForm(); });
    PlaceScript(this, QStringLiteral("Кассовый аппарат, скрипт:"), cashScript, {Button5, Button3});
    auto* line = new QHBoxLayout;
    line->addWidget(device);
    line->addWidget(saveNumber);
    line->addStretch();
    Column()->addLayout(line);
    PlaceScript(this, QStringLiteral("Скрипт печати скидочного купона:"), couponScript,
                {ResetButton("Button7", [] { ResetDiscountCouponsPrintScript(); })});
    // Three columns: labels, editors and an empty third one that takes the spare width, keeping
    // the editors next to their labels.
    auto* pass = new QGridLayout;
    pass->addWidget(MakeLabel(QStringLiteral("пароль системного администратора ККМ"), false), 0, 0);
    pass->addWidget(sysPass, 0, 1);
    pass->addWidget(MakeLabel(QStringLiteral("стандартный пароль кассира для ККМ"), false), 1, 0);
    pass->addWidget(userPass, 1, 1);
    pass->addWidget(MakeLabel(QStringLiteral("@mail отправителя для ОФД"), true), 2, 0);
    pass->addWidget(email, 2, 1);
    pass->addWidget(MakeLabel(QStringLiteral("Детализация в чеках (где возможно):"), false), 3, 0);
    pass->addWidget(detail, 3, 1);
    pass->addWidget(MakeLabel(QStringLiteral("тип налога в кассовом чеке по-умолчанию"), false), 4, 0);
    pass->addWidget(taxDefault, 4, 1);
    pass->addWidget(MakeLabel(QStringLiteral("дополнительный тип налога"), false), 5, 0);
    pass->addWidget(taxAdv, 5, 1);
    pass->setColumnStretch(2, 1);
    Column()->addLayout(pass);
    Column()->addWidget(MakeLabel(QStringLiteral("Установить отделы по ставке НДС:"), true));
    AddWidget(GridCashNDSDepartment);
    auto* notNull = new QHBoxLayout;
    notNull->addWidget(MakeLabel(QStringLiteral("При непустом поле использовать отдел:"), false));
    notNull->addWidget(notNullName);
    notNull->addWidget(notNullOtdel);
    notNull->addStretch();
    Column()->addLayout(notNull);
    Column()->addWidget(MakeLabel(QStringLiteral("Группы товаров пробиваются на:"), false));
    AddWidget(GridCashFromGroups);
    PlaceScript(this, QStringLiteral("После сохранения чека выполнить скрипт:"), afterSave,
                {ResetButton("Button1", [] { ResetRTLAfterSaveScript(); })});
    PlaceScript(this, QStringLiteral("После выбора позиции выполнить скрипт:"), afterSelect,
                {ResetButton("Button2", [] { ResetAfterSelectGoodsScript(); })});
    // Runs after both tables and all steps exist, because the load lambdas reach the tables
    // through this.
    Load();
}

namespace {
// The path is built on each call from the application data folder, and both load and save take it
// from here, so they can't drift to different names.
QString AdvScriptsFile() { return QDir(GetAppDataFolder()).filePath(QStringLiteral("cash_adv_scripts.ini")); }
}  // namespace

TParamsFrameDocsInvoicesCashHardwareCreditCards::TParamsFrameDocsInvoicesCashHardwareCreditCards(QWidget* AOwner) : TKitPage(AOwner) {
    Column()->addWidget(MakeLabel(QStringLiteral("- дополнительные скрипты для чека розницы"), false));
    GridCashScripts = new QTableView;
    GridCashScripts->setObjectName(QStringLiteral("GridCashScripts"));
    GridCashScripts->setMinimumHeight(160);
    AddWidget(GridCashScripts);
    const QString section = QStringLiteral("cash_adv_scripts");
    // The file is the workstation's own, open only while it is read or written.
    AddStep(
        [this, section] {
            TIniFile ini(AdvScriptsFile());
            LoadParamsGridFromIni(ini, section, GridCashScripts);
        },
        [this, section] {
            TIniFile ini(AdvScriptsFile());
            SaveParamsGridToIni(ini, section, GridCashScripts);
            // Saving opens the file again, apart from loading, and ends with this explicit call.
            // The price scripts page goes through the shared ini and has no such call.
            ini.UpdateFile();
        });
    // Made after the table's step, so the card script follows the table in the order of saving, as
    // it does on the page.
    QWidget* card = Make(Row(K::File, "EditRTLCreditCardScript", "- скрипт для работы с банковской картой", LocalProp("RTLCreditCardScript"))
                             .WithFilter(CashScriptFileFilter()));
    PlaceScript(this, QStringLiteral("- скрипт для работы с банковской картой"), card,
                {ResetButton("Button7", [] { ResetCreditCardScript(); })});
    Load();
}
