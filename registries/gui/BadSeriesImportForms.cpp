/*
 * Reads a registry of rejected series from one of four sources into an in-memory table, shows it
 * for inspection and transfers it to the reference list. The import window asks the source dialog
 * for a choice, ReadSource fills FTable, and the import button hands that same table to
 * ImportBadSeries, so a read has to come before an import. Refused rows lead to the confirmation
 * dialog, which can mail them as a zipped report or bring the window back to show them. The grid
 * is detached from FTable during both reading and importing and attached again afterwards.
 * Dialogs, questions and reading go through static std::function members that can be replaced, and
 * the user's settings are kept in the ini file between runs.
 */
#include "registries/gui/BadSeriesImportForms.h"

#include "core/ClientDataSet.h"
#include "core/DataSetUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/FileUtils.h"
#include "core/RefControl.h"
#include "core/Wait.h"
#include "core/Zip.h"
#include "core/gui/GraphicsUtils.h"
#include "core/gui/MessageForms.h"
#include "exchange/EmailSender.h"
#include "gridviews/ZnDBGrid.h"
#include "registries/BadSeriesImport.h"
#include "registries/BadSeriesSources.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Held as UTF-8 bytes, so it has to be turned into a QString with fromUtf8 where it is shown.
const char* const kReadError = "Ошибка при загрузке реестра забракованных серий";

// The ini section is the class name from Qt's meta-object. metaObject() is virtual, and during a
// constructor or destructor it resolves to the class whose body is running, so loading and saving
// meet in the same section. Renaming a class leaves its stored settings behind under the old name.
QString Section(const QObject* O) { return QString::fromLatin1(O->metaObject()->className()); }

// "Принять" and "Отмена" at the foot of a dialog.
void AddOkCancel(QDialog* D, QBoxLayout* Layout)
{
    auto* buttons = new QDialogButtonBox(D);
    buttons->addButton(QStringLiteral("Принять"), QDialogButtonBox::AcceptRole)->setObjectName(QStringLiteral("BtnOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // ExecTypes and ExecConfirm test exec() for Accepted, which is reached through accept(); these
    // connections are what turn the buttons into that result.
    QObject::connect(buttons, &QDialogButtonBox::accepted, D, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, D, &QDialog::reject);
    Layout->addWidget(buttons);
}

// Choice is the index of the radio button in the source dialog, so the cases must keep the order
// of Options. With no button checked Choice() gives -1, which lands in default; the exception is
// caught in SpButtonReadFileClick and shown as a message.
void DefaultReadSource(int Choice, TClientDataSet* Table)
{
    switch (Choice) {
    case 0: LoadBadSeriesFile(Table, Table); break;
    case 1: LoadBadSeriesFileFromFN(Table); break;
    case 2: LoadBadSeriesFileFromMZ(Table); break;
    case 3: LoadBadSeriesFileFromRZND(Table, true, TRzndSearch()); break;
    default: throw Exception(QStringLiteral("Не выбрано ни одного варианта..."));
    }
}
}  // namespace

// Static, so one replacement serves all windows. The dialog arrives already built, and a
// replacement can set its controls and return true without showing it.
std::function<bool(TImportBadSeriesTypesForm&)> TGetBadSeriesFileForm::ExecTypes = [](TImportBadSeriesTypesForm& D) {
    return D.exec() == QDialog::Accepted;
};
std::function<bool(TConfirmBadIMportBrakReportForm&)> TGetBadSeriesFileForm::ExecConfirm = [](TConfirmBadIMportBrakReportForm& D) {
    return D.exec() == QDialog::Accepted;
};
// Callers compare the result with 1 and take any other value as a refusal. Ok is handed on to
// GetConfirm; the mail retry passes its own text there.
std::function<int(const QString&, const QString&)> TGetBadSeriesFileForm::Confirm = [](const QString& Text, const QString& Ok) {
    return GetConfirm(Text, QString(), Ok);
};
std::function<void(int, TClientDataSet*)> TGetBadSeriesFileForm::ReadSource = DefaultReadSource;

// ---- the source dialog

TImportBadSeriesTypesForm::TImportBadSeriesTypesForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TImportBadSeriesTypesForm"));
    setWindowTitle(QStringLiteral("Выбор типа загрузки реестра"));
    auto* lay = new QVBoxLayout(this);
    // Used in the fourth caption, so the address shown there follows RzndServiceURL and not a copy
    // of its own.
    const QString site = RzndServiceURL();
    const QString captions[4] = {
        QStringLiteral("Импорт из внешнего файла (требуется стыковка наименований полей и расстановка кодов товаров, "
                       "производителей и поставщиков собственными силами)"),
        QStringLiteral("Импорт из системы Фармнет (http://www.farmnet.ru)\nТребуется установленная система фармнет, \n"
                       "настройки подключения к ней см.  в параметрах работы программы.\n"
                       "Синхронизация справочников предполагается самостоятельная."),
        QStringLiteral("Импорт из системы МедЗаказ (http://www.medzakaz.ru)\nТребуется установленная система МедЗаказ, \n"
                       "Синхронизация справочников предполагается самостоятельная."),
        QStringLiteral("Импорт с сайта ") + site + QStringLiteral(". Подразумевается самостоятельная синхронизация справочников.")};
    // Captions, names and the cases of DefaultReadSource share one index, and that index is also
    // what STDTYPE1 stores. A source inserted in the middle would change the meaning of choices
    // already saved; add new ones at the end and raise the 4 in the loops and range checks.
    const char* names[4] = {"CheckOther", "CheckFromFarmNet", "CheckFromMedZakaz", "CheckFromRoszdravnadzor"};
    for (int i = 0; i < 4; ++i) {
        // Radio buttons with the same parent exclude each other in Qt, so checking one clears the
        // rest and no button group is needed.
        Options[i] = new QRadioButton(captions[i], this);
        Options[i]->setObjectName(QString::fromLatin1(names[i]));
        lay->addWidget(Options[i]);
    }
    AddOkCancel(this, lay);
    TAppIniFile* ini = AppIniFile();
    // Without an ini file the first source is preselected. A stored value outside 0 to 3 is
    // ignored by SetChoice and leaves all four buttons clear.
    SetChoice(ini ? ini->ReadInteger(Section(this), QStringLiteral("STDTYPE1"), 0) : 0);
}

TImportBadSeriesTypesForm::~TImportBadSeriesTypesForm()
{
    // Runs after a cancelled dialog too, so the button last checked is remembered either way. The
    // buttons can still be read here, because child widgets are deleted later by the QWidget
    // destructor.
    if (TAppIniFile* ini = AppIniFile()) ini->WriteInteger(Section(this), QStringLiteral("STDTYPE1"), Choice());
}

int TImportBadSeriesTypesForm::Choice() const
{
    for (int i = 0; i < 4; ++i)
        if (Options[i]->isChecked()) return i;
    // No button is checked; DefaultReadSource answers this value with an exception.
    return -1;
}

void TImportBadSeriesTypesForm::SetChoice(int Value)
{
    // Values out of range change nothing, so a button checked earlier stays checked.
    if (Value >= 0 && Value < 4) Options[Value]->setChecked(true);
}

// ---- the confirmation

TConfirmBadIMportBrakReportForm::TConfirmBadIMportBrakReportForm(QWidget* Parent) : QDialog(Parent)
{
    setObjectName(QStringLiteral("TConfirmBadIMportBrakReportForm"));
    setWindowTitle(QStringLiteral("Подтверждение:"));
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("НЕ все позиции были приняты в базу данных\n\nПричины: \n"
                                             "если указан код товара, произв-ля \nили контрагента,   то он неправильный;\n"
                                             "или не указано обязательное поле \n(наименование, производитель, серия)"),
                              this));
    auto* counts = new QFormLayout;
    // Builds one counter row and returns its label, which the import fills in before the dialog is
    // shown. The layout does not own the value; the dialog is its parent.
    auto count = [&](const char* Name, const QString& Caption) {
        auto* l = new QLabel(this);
        l->setObjectName(QString::fromLatin1(Name));
        counts->addRow(Caption, l);
        return l;
    };
    LabBadRecC = count("LabBadRecC", QStringLiteral("Пропущено:"));
    LabAllRecC = count("LabAllRecC", QStringLiteral("Из:"));
    LabAddedCnt = count("LabAddedCnt", QStringLiteral("Добавлено:"));
    LabDeletedCnt = count("LabDeletedCnt", QStringLiteral("Удалено:"));
    lay->addLayout(counts);
    auto* mail = new QHBoxLayout;
    CheckSendMail = new QCheckBox(QStringLiteral("Отправить отчет по почте"), this);
    CheckSendMail->setObjectName(QStringLiteral("CheckSendMail"));
    EditAddress = new QLineEdit(this);
    EditAddress->setObjectName(QStringLiteral("EditAddress"));
    MailEditBtn = new QToolButton(this);
    MailEditBtn->setObjectName(QStringLiteral("MailEditBtn"));
    MailEditBtn->setText(QStringLiteral("..."));
    MailEditBtn->setToolTip(QStringLiteral("Параметры электронной почты"));
    connect(MailEditBtn, &QToolButton::clicked, this, [this] { MailEditBtnClick(); });
    mail->addWidget(CheckSendMail);
    mail->addWidget(EditAddress, 1);
    mail->addWidget(MailEditBtn);
    lay->addLayout(mail);
    CheckShowErrors = new QCheckBox(QStringLiteral("Показать список ошибок"), this);
    CheckShowErrors->setObjectName(QStringLiteral("CheckShowErrors"));
    lay->addWidget(CheckShowErrors);
    AddOkCancel(this, lay);
    // With an ini file both boxes default to checked when their keys are absent. Without one this
    // block is skipped and they stay unchecked, as Qt creates them.
    if (TAppIniFile* ini = AppIniFile()) {
        CheckShowErrors->setChecked(ini->ReadBool(Section(this), QStringLiteral("showerror"), true));
        CheckSendMail->setChecked(ini->ReadBool(Section(this), QStringLiteral("sendmail"), true));
        // No recipient is built in: the one the user typed last.
        EditAddress->setText(ini->ReadString(Section(this), QStringLiteral("address"), QString()));
    }
}

TConfirmBadIMportBrakReportForm::~TConfirmBadIMportBrakReportForm()
{
    // Saved whether the dialog was accepted or cancelled, so an address typed before cancelling is
    // offered again next time.
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteBool(Section(this), QStringLiteral("showerror"), CheckShowErrors->isChecked());
        ini->WriteBool(Section(this), QStringLiteral("sendmail"), CheckSendMail->isChecked());
        ini->WriteString(Section(this), QStringLiteral("address"), EditAddress->text().trimmed());
    }
}

// The same number goes to CheckMailParams before sending; change the two together.
void TConfirmBadIMportBrakReportForm::MailEditBtnClick() { EditMailParams(AppIniFile(), 15); }

// Success is the only normal return, and it is always true. A failure leaves as an exception,
// which the caller's retry loop relies on.
bool TConfirmBadIMportBrakReportForm::SendMail(const QString& AttachFile)
{
    TEmailSender sender;
    sender.SetIni(AppIniFile());
    // Kept in a local so that the connect and both disconnects follow one decision.
    const bool dial = sender.RASNeedConnect;
    if (dial) sender.RASConnect(sender.RasConnectionName);
    try {
        sender.Body = QStringLiteral("Отчет об ошибках при приеме справочника забракованных серий \r"
                                     "Это письмо отправлено автоматически из программы ORVANTA");
        sender.Subject = QStringLiteral("Ошибки при приеме забракованных серий в орвантае");
        sender.AttachFile = AttachFile;
        sender.Address = EditAddress->text().trimmed();
        sender.SendMail();
    } catch (...) {
        // The line is dropped before the exception goes on, so a failed sending does not leave the
        // dial-up connection open while the user is asked about a retry.
        if (dial) sender.RASDisconnect();
        throw;
    }
    if (dial) sender.RASDisconnect();
    return true;
}

// ---- the import window

TGetBadSeriesFileForm::TGetBadSeriesFileForm(QWidget* Parent) : QWidget(Parent), FTable(new TClientDataSet)
{
    setObjectName(QStringLiteral("TGetBadSeriesFileForm"));
    setWindowTitle(QStringLiteral("Обновление данных для списка забракованных серий"));
    // Closing the window also destroys it. Code that runs after close(), or after anything that
    // lets the user close the window, must not touch members unchecked.
    setAttribute(Qt::WA_DeleteOnClose);
    auto* lay = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("ToolBar1"));
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    SpButtonReadFile = bar->addAction(QStringLiteral("Читать новый файл"), this, [this] { SpButtonReadFileClick(); });
    SpButtonReadFile->setObjectName(QStringLiteral("SpButtonReadFile"));
    SpButtonReadFile->setToolTip(QStringLiteral("Читать новый файл"));
    SpButtonImportRegister =
        bar->addAction(QStringLiteral("Читать в справочник забракованных серий"), this, [this] { SpButtonImportRegisterClick(); });
    SpButtonImportRegister->setObjectName(QStringLiteral("SpButtonImportRegister"));
    SpButtonImportRegister->setToolTip(QStringLiteral("Читать в справочник забракованных серий"));
    // Enabled by the first successful read. A later read that fails does not disable it again.
    SpButtonImportRegister->setEnabled(false);
    top->addWidget(bar, 1);
    LabRecNo = new QLabel(this);
    LabRecNo->setObjectName(QStringLiteral("LabRecNo"));
    top->addWidget(LabRecNo);
    lay->addLayout(top);
    PageControl = new QTabWidget(this);
    Grid = new TznDBGrid(PageControl);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->SetReadOnly(true);
    PageControl->addTab(Grid, QStringLiteral("Данные"));
    auto* settings = new QWidget(PageControl);
    auto* form = new QFormLayout(settings);
    EditInputMethod = new QComboBox(settings);
    EditInputMethod->setObjectName(QStringLiteral("EditInputMethod"));
    // The position matters: index 1 means deleting old data in SpButtonImportRegisterClick, and
    // the index itself is stored in the ini file.
    EditInputMethod->addItems({QStringLiteral("Дополнять старые данные новыми"), QStringLiteral("Закачивать, удалив старые данные")});
    form->addRow(QStringLiteral("Метод закачки"), EditInputMethod);
    auto* box = new QGroupBox(QStringLiteral("    Закачка     "), settings);
    auto* boxLay = new QVBoxLayout(box);
    CheckDateFromSeria = new QCheckBox(
        QStringLiteral("Расшифровать серию типа \"СЕРИЯ от 01.01.01\"\r\nили \"СЕРИЯ(01.01.01)\" с переносом в поле \"дата выдачи\":"), box);
    CheckDateFromSeria->setObjectName(QStringLiteral("CheckDateFromSeria"));
    boxLay->addWidget(CheckDateFromSeria);
    form->addRow(box);
    PageControl->addTab(settings, QStringLiteral("Настройки"));
    lay->addWidget(PageControl, 1);
    PageControl->setCurrentIndex(0);
    if (TAppIniFile* ini = AppIniFile()) {
        const int m = ini->ReadInteger(Section(this), QStringLiteral("InputMethod"), 0);
        // A stored value other than 0 or 1, say 5, falls back to 0, the method that adds to the
        // old data without deleting.
        EditInputMethod->setCurrentIndex(m >= 0 && m < 2 ? m : 0);
        CheckDateFromSeria->setChecked(ini->ReadBool(Section(this), QStringLiteral("checkdatefromseria"), true));
    } else {
        CheckDateFromSeria->setChecked(true);
    }
    // The first argument of these three calls is the name that OnGetCellParams passes to GetValue,
    // so a rename has to be made in both places.
    Grid->SetShowColumnProperty(QStringLiteral("SERIA"), QStringLiteral("SERIA;SERIA_ORIGINAL"), TColor(clRed), TColor(clNone), true);
    Grid->SetShowColumnProperty(QStringLiteral("NOTOK"), QStringLiteral("NOTOK"), TColor(clRed), TColor(clNone), false);
    Grid->SetShowColumnProperty(QStringLiteral("DUBLICATE"), QStringLiteral("DUBlICATE"), TColor(clNone), TColor(0xF0FBFF), false);
    // Colours a cell by the state of the current record of FTable, not by the cell's own value.
    // The tests are independent, so one row can go through several rules in the order written.
    // Highlighted cells are left as they are.
    Grid->OnGetCellParams = [this](TznDBGrid* G, TField* F, TCellFont& Font, TColor& Background, bool Highlight) {
        TClientDataSet* t = FTable.get();
        if (Highlight || !t->Active() || !F) return;
        // A missing column and a null both read as empty, and num gives 0 for them, so a table
        // without these columns is simply shown without marks.
        auto text = [t](const char* N) {
            TField* f = t->FindField(QString::fromLatin1(N));
            return f && !f->IsNull() ? f->AsString() : QString();
        };
        auto num = [t](const char* N) {
            TField* f = t->FindField(QString::fromLatin1(N));
            return f && !f->IsNull() ? f->AsInteger() : 0;
        };
        // Marks a series whose text differs from the one kept as original: SERIA "123" beside
        // SERIA_ORIGINAL "123 от 01.01.01" is marked, while an empty SERIA_ORIGINAL is not.
        if (!text("SERIA_ORIGINAL").isEmpty() && text("SERIA_ORIGINAL") != text("SERIA"))
            G->ShowColumnProperties().GetValue(QStringLiteral("SERIA"), F, Background, Font);
        if (num("NOTOK") != 0 || !text("EXCEPTMESSAGE").isEmpty())
            G->ShowColumnProperties().GetValue(QStringLiteral("NOTOK"), F, Background, Font);
        if (num("DUBLICATE") != 0) G->ShowColumnProperties().GetValue(QStringLiteral("DUBLICATE"), F, Background, Font);
    };
    // Shows position and total, for example "3 / 120", and clears the label when the table is
    // closed or empty.
    FTable->AfterScroll = [this](TDataSet& T) {
        LabRecNo->setText(T.Active() && !T.IsEmpty() ? QString::number(T.RecNo()) + QStringLiteral(" / ") + QString::number(T.RecordCount())
                                                     : QString());
    };
    resize(1000, 560);
}

TGetBadSeriesFileForm::~TGetBadSeriesFileForm()
{
    if (TAppIniFile* ini = AppIniFile()) {
        ini->WriteInteger(Section(this), QStringLiteral("InputMethod"), EditInputMethod->currentIndex());
        ini->WriteBool(Section(this), QStringLiteral("checkdatefromseria"), CheckDateFromSeria->isChecked());
    }
    // FTable is a member and is destroyed before the QWidget base deletes the children, so Grid
    // outlives it. The callback and the grid's link are cut first, so that neither works with a
    // table being torn down.
    FTable->AfterScroll = nullptr;
    Grid->SetDataSet(nullptr);
}

void TGetBadSeriesFileForm::SpButtonReadFileClick()
{
    int choice = -1;
    {
        // The inner block destroys the dialog before reading starts, which also writes the choice
        // to the ini file even if the read then fails.
        TImportBadSeriesTypesForm d(this);
        if (!ExecTypes(d)) return;
        choice = d.Choice();
    }
    try {
        // The grid must not follow the table while the reader rebuilds it. It is attached again
        // only when the table is open.
        Grid->SetDataSet(nullptr);
        ReadSource(choice, FTable.get());
        // A reader that returns without opening the table is treated like one that threw, so the
        // import button is not enabled on nothing.
        if (!FTable->Active()) throw Exception(QStringLiteral("Данные не прочитаны"));
        Grid->SetDataSet(FTable.get());
        FTable->First();
        SpButtonImportRegister->setEnabled(true);
    } catch (const Exception& e) {
        // Whatever the table still holds after the failure is shown again; if it is closed, the
        // grid stays empty.
        if (FTable->Active()) Grid->SetDataSet(FTable.get());
        CreateHintE(e.Message(), QString::fromUtf8(kReadError));
    }
}

void ReloadBadSeriesLists()
{
    // Open lists are found by object name and reached through the interface, so this code needs no
    // header of the list form. A widget with that name but without the interface is skipped.
    // Changing the form's object name would silently stop the refresh.
    for (QWidget* w : QApplication::allWidgets())
        if (w->objectName() == QLatin1String("TbadseriesForm"))
            if (auto* c = dynamic_cast<IznRefControlInterface*>(w)) c->Open();
}

void TGetBadSeriesFileForm::SpButtonImportRegisterClick()
{
    const bool delOld = EditInputMethod->currentIndex() == 1;
    const QString question = QStringLiteral("Перенести данные в  справочник забракованных серий?\r") +
                             (delOld ? QStringLiteral("Данные, которых нет в новой таблице, будут удалены")
                                     : QStringLiteral("Предыдущая таблица будет дополнена данными из новой таблицы"));
    if (!FTable->Active()) {
        CreateHintE(QStringLiteral("Таблица не открыта"));
        return;
    }
    if (Confirm(question, QString()) != 1) return;
    // The messages and dialogs below may let other events run, and this window deletes itself on
    // close. The pointer becomes null in that case and is tested before members are used at the
    // end.
    QPointer<TGetBadSeriesFileForm> self(this);
    // Import walks through the table without the grid following it; the grid is attached again at
    // the end if the window still exists.
    Grid->SetDataSet(nullptr);
    bool close = false;
    std::unique_ptr<TMyWait> wait(new TMyWait(QStringLiteral("Идет перенос данных"), this, this, true));
    int added = 0, deleted = 0, errors = 0;
    try {
        // The last argument is called by the import with the number of rows to be deleted, and
        // yields true only for the answer 1. It is a second question, separate from the general
        // one asked above.
        ImportBadSeries(FTable.get(), delOld, CheckDateFromSeria->isChecked(), added, deleted, errors, wait.get(), [](int Count) {
            return Confirm(QStringLiteral("Будут удалены забракованные серии, которых нет в новой таблице (в том числе введенные вручную): ") +
                               QString::number(Count) + QStringLiteral(". Удалить?"),
                           QString()) == 1;
        });
        wait->HIDE();
        if (errors == 0) {
            CreateHint(QStringLiteral("Операция прошла успешно.\rДобавлено строк: ") + QString::number(added) + QStringLiteral("\r") +
                           QStringLiteral("Удалено строк: ") + QString::number(deleted),
                       QStringLiteral("Импорт забракованных серий"), 300);
            close = true;
            ReloadBadSeriesLists();
        } else {
            // The window steps aside while the user answers; the question stands where it stood.
            const QRect opener(mapToGlobal(QPoint(0, 0)), size());
            // The rectangle above is taken first, while the window is still in place, and serves
            // to position the dialog.
            hide();
            TConfirmBadIMportBrakReportForm c(this);
            c.adjustSize();
            // Needs the size set by adjustSize. A window at (100, 50) of 1000 by 560 has its
            // centre at (599, 329), so a dialog of 400 by 300 goes to (399, 179).
            c.move(opener.center() - QPoint(c.width() / 2, c.height() / 2));
            c.LabBadRecC->setText(QString::number(errors));
            c.LabAllRecC->setText(QString::number(FTable->RecordCount()));
            c.LabAddedCnt->setText(QString::number(added));
            c.LabDeletedCnt->setText(QString::number(deleted));
            bool done = false;
            // The same dialog is shown again until a round finishes or the user cancels, so ticks
            // and address survive between rounds. A missing address, missing mail parameters or an
            // exception leaves done false and leads to another round.
            while (!done && ExecConfirm(c)) {
                try {
                    // Narrows the table to the refused rows for the report. The filter stays on,
                    // so a window brought back to show errors lists just those rows.
                    FTable->SetFilter(QStringLiteral("[notok]=1"));
                    FTable->SetFiltered(true);
                    if (c.CheckSendMail->isChecked()) {
                        if (c.EditAddress->text().trimmed().isEmpty()) {
                            CreateHintW(QStringLiteral("Вами помечено \"послать отчет\", но пропущен адрес!"));
                            continue;
                        }
                        if (!CheckMailParams(AppIniFile(), 15)) {
                            CreateHintW(QStringLiteral("Необходимо сначала указать параметры почты"));
                            continue;
                        }
                        wait->SetText(QStringLiteral("формирование отчета"));
                        wait->SHOW();
                        const QString dir = GetTempFolder();
                        const QString csv = QDir(dir).filePath(QStringLiteral("report_bad_series.csv"));
                        const QString zip = QDir(dir).filePath(QStringLiteral("report_bad_series.zip"));
                        bool gaveUp = false;
                        try {
                            // An archive left from an earlier run is removed so that the report
                            // starts a new one.
                            QFile::remove(zip);
                            SaveDatasetToTxt(csv, FTable.get());
                            ZipAdd(zip, csv, dir);
                            wait->SetText(QStringLiteral("Отправка письма"));
                            // Repeats the sending alone; the report is not built again. The loop
                            // ends when the letter is sent or the user declines to retry.
                            for (;;) {
                                try {
                                    c.SendMail(zip);
                                    wait->HIDE();
                                    CreateHint(QStringLiteral("Письмо отправлено."));
                                    break;
                                } catch (const Exception& e) {
                                    wait->HIDE();
                                    if (Confirm(QStringLiteral("Ошибка почты: ") + e.Message(), QStringLiteral("Повторить")) != 1) {
                                        gaveUp = true;
                                        break;
                                    }
                                    wait->SHOW();
                                }
                            }
                        } catch (...) {
                            // Removes the temporary files on any exception and passes it on; an
                            // Exception is then reported below and the dialog comes back.
                            QFile::remove(csv);
                            QFile::remove(zip);
                            throw;
                        }
                        QFile::remove(csv);
                        QFile::remove(zip);
                        if (gaveUp) {
                            // Giving up on the mail ends the questions and brings the window back
                            // whatever CheckShowErrors says. close stays false, so the rows remain
                            // available.
                            done = true;
                            show();
                            break;
                        }
                    }
                    // Without the list of errors the window stays hidden and is closed at the end.
                    if (c.CheckShowErrors->isChecked()) show();
                    else close = true;
                    done = true;
                } catch (const Exception& e) {
                    // The wait window is hidden first, as the failure may have come while it was
                    // showing.
                    wait->HIDE();
                    CreateHintE(e.Message());
                }
            }
            // Cancelled: the rows stay here to be looked over.
            if (!done) show();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message());
        // The window may have been hidden for the confirmation, so it is brought back, provided it
        // still exists.
        if (self) show();
    }
    wait.reset();
    // From here on members are used, which is possible only while the window lives.
    if (!self) return;
    Grid->SetDataSet(FTable.get());
    // Must remain the last step, since closing destroys the window. The local flag hides the
    // method of the same name, hence this->.
    if (close) this->close();
}
