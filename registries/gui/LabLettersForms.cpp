/*
 * Lists the quality-control letters with the current one's description beside them, and lets the
 * user edit, delete or allow them. Deleting and allowing take the same path: RefuseWrite, the IDs
 * from MarkedIDs, a question through Confirm, the work on an element loaded by ID, and a restart
 * of the search timer so that the list is read again. The editor adds to its base the handling of
 * the issuing body, kept as a number but chosen from a list. The width of the description panel is
 * read when the window is built and written when it is destroyed.
 */
#include "registries/gui/LabLettersForms.h"

#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/Exceptions.h"
#include "core/Wait.h"
#include "core/gui/MessageForms.h"
#include "goods/LabLetters.h"
#include "gridviews/ZnDBGrid.h"
#include "settings/AppIniFile.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <memory>

namespace {
// The constructor reads and the destructor writes the panel width under this key, in a section
// named after the class.
const QString kSplitterKey = QStringLiteral("Splitter");
constexpr int kDescrWidth = 250;

// The captions are added in the order of codes 1 to 4, so list index 0 means code 1. GetValues and
// SetValues depend on this order and on there being four entries.
QList<TRefFieldDef> LetterFields()
{
    QStringList bodies;
    for (int i = 1; i <= 4; ++i) bodies << OrganTypeCaption(i);
    return {RefField(QStringLiteral("NAME"), QStringLiteral("Номер:")),
            RefField(QStringLiteral("ORGAN_TYPE"), QStringLiteral("Орган:"), rfItems).WithItems(bodies).ShownOnly(),
            RefField(QStringLiteral("DATE_DOC"), QStringLiteral("Дата:"), rfDate),
            RefField(QStringLiteral("DESCR"), QStringLiteral("Описание:"), rfMemo),
            RefField(QStringLiteral("DATE_REG"), QStringLiteral("Дата регистрации:"), rfDate),
            RefField(QStringLiteral("CODE"), QStringLiteral("Код документа")),
            // the key: shown, never taken from the editor
            RefField(QStringLiteral("ID"), QString(), rfID).Locked().ShownOnly()};
}
}  // namespace

// ---- the editor

TEditLabLettersForm::TEditLabLettersForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditLabLettersForm"), QStringLiteral("Письмо"),
                   QStringLiteral("BAD_S_LETTERS"), LetterFields())
{
    // CustomizeWindowHint drops the default frame buttons and only the title is asked for again,
    // so the frame shows no close button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    if (auto* memo = qobject_cast<QPlainTextEdit*>(Control(QStringLiteral("DESCR"))))
        memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

QComboBox* TEditLabLettersForm::EditOrganType() const
{
    return qobject_cast<QComboBox*>(Control(QStringLiteral("ORGAN_TYPE")));
}

// The base fills the other fields first, then the body is selected by its code. Code 3 selects
// index 2; null, 0 or 5 select nothing, so an unknown code is never shown as a real body.
void TEditLabLettersForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail)
{
    TRefEditForm::GetValues(El, IsInserting, Detail);
    const Variant v = El->GetValue(QStringLiteral("ORGAN_TYPE"));
    const int body = v.IsEmptyOrNull() ? 0 : v.ToInt();
    EditOrganType()->setCurrentIndex(body >= 1 && body <= 4 ? body - 1 : -1);
}

// ORGAN_TYPE is declared as shown only, so it is stored here, after the base has written the rest.
// Index 2 gives 3, and no selection (-1) gives 0, which GetValues reads back as no selection.
void TEditLabLettersForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail)
{
    TRefEditForm::SetValues(El, IsInserting, Detail);
    El->SetValue(QStringLiteral("ORGAN_TYPE"), Variant(EditOrganType()->currentIndex() + 1));
}

// ---- the directory window

tK5RefLabLettersForm::tK5RefLabLettersForm(QObject* Owner) : Tk5RefForm(Owner)
{
    setObjectName(QStringLiteral("tK5RefLabLettersForm"));
    setWindowTitle(QStringLiteral("Письма"));
    SetColumns({{"NAME", "Номер"},
                {"DATE_DOC", "Дата"},
                {"ORGAN_TYPE_NAME", "Орган"},
                {"DATE_REG", "Дата регистрации"},
                {"CODE", "Код документа"},
                {"CAN_USE", "Разрешено"},
                {"ID", "ID"}});
    Confirm = [](const QString& Text) { return GetConfirm(Text); };
    // The list and the description side by side.
    QWidget* gridBox = Splitter->widget(0);
    // The list's box was fetched before this splitter goes in at index 0, because afterwards that
    // index holds the new splitter. Adding the box to it moves the box out of the outer splitter.
    SplitterDescr = new QSplitter(Qt::Horizontal, Splitter);
    SplitterDescr->setObjectName(QStringLiteral("Splitter"));
    Splitter->insertWidget(0, SplitterDescr);
    SplitterDescr->addWidget(gridBox);
    PanelDescr = new QWidget(SplitterDescr);
    PanelDescr->setObjectName(QStringLiteral("PanelDescr"));
    auto* pl = new QVBoxLayout(PanelDescr);
    pl->setContentsMargins(0, 0, 0, 0);
    MemoDescr = new QPlainTextEdit(PanelDescr);
    MemoDescr->setObjectName(QStringLiteral("MemoDescr"));
    MemoDescr->setReadOnly(true);
    pl->addWidget(MemoDescr);
    SplitterDescr->addWidget(PanelDescr);
    SplitterDescr->setStretchFactor(0, 1);
    SplitterDescr->setStretchFactor(1, 0);

    // MemoDescr has to exist by now, since TableAfterScroll writes to it without a null check.
    FormCreate();
    // Added to the options already set, not put in their place. MarkedIDs relies on several rows
    // being markable.
    Grid->SetOptions(Grid->Options() | dgMultiSelect);

    MainPopup->addSeparator();
    ActionCheckCanUseLetter = new QAction(QStringLiteral("Разрешить выбранные письма к распространению"), this);
    ActionCheckCanUseLetter->setObjectName(QStringLiteral("ActionCheckCanUseLetter"));
    MainPopup->addAction(ActionCheckCanUseLetter);
    connect(ActionCheckCanUseLetter, &QAction::triggered, this, &tK5RefLabLettersForm::CheckCanUseLetters);
    SetWritingCommands({ActionCheckCanUseLetter});

    int width = kDescrWidth;
    if (TAppIniFile* ini = AppIniFile())
        width = ini->ReadInteger(QString::fromLatin1(metaObject()->className()), kSplitterKey, width);
    // A saved width below 30 is raised so the panel can still be seen. The default 250 gives a
    // window of 900 with 650 left for the list; a saved 600 gives 1100 and 500.
    width = qMax(width, 30);
    resize(qMax(width + 500, 900), 560);
    SplitterDescr->setSizes({qMax(200, this->width() - width), width});
}

tK5RefLabLettersForm::~tK5RefLabLettersForm()
{
    // Nothing may be thrown out of a destructor, as that would end the program, so a failed write
    // of the width is dropped.
    if (TAppIniFile* ini = AppIniFile()) {
        try {
            // A panel squeezed to nothing is not saved, which keeps the last visible width for the
            // next opening.
            if (PanelDescr->width() > 0)
                ini->WriteInteger(QString::fromLatin1(metaObject()->className()), kSplitterKey,
                                  SplitterDescr->sizes().value(1, PanelDescr->width()));
        } catch (...) {
        }
    }
}

const QMetaObject* tK5RefLabLettersForm::GetElementClass() { return &tk5RefElementLabLetters::staticMetaObject; }

// A closed or empty table clears the description; otherwise the text of the previous letter would
// stay beside an empty list.
void tK5RefLabLettersForm::TableAfterScroll(TDataSet& DataSet)
{
    Tk5RefForm::TableAfterScroll(DataSet);
    TField* f = DataSet.Active() && !DataSet.IsEmpty() ? DataSet.FindField(QStringLiteral("DESCR")) : nullptr;
    MemoDescr->setPlainText(f ? f->AsString() : QString());
}

// Marked is set even when the result is empty, and tells the caller which question to ask. Going
// through the marks moves the table's current row, so callers take all IDs first and then work
// from the list.
QStringList tK5RefLabLettersForm::MarkedIDs(bool& Marked)
{
    QStringList ids;
    TClientDataSet* t = Table();
    Marked = Grid->SelectedRows().Count() > 0;
    if (!t || !t->Active() || t->IsEmpty()) return ids;
    if (Marked) {
        for (int i = 0; i < Grid->SelectedRows().Count(); ++i) {
            Grid->GotoSelection(i);
            ids << t->FieldByName(QStringLiteral("ID"))->AsString();
        }
    } else {
        ids << t->FieldByName(QStringLiteral("ID"))->AsString();
    }
    return ids;
}

// Works on the window's own element. Declining a question returns early and leaves both the marks
// and the list alone.
void tK5RefLabLettersForm::DoDelete()
{
    if (RefuseWrite(ActionDelete)) return;
    bool marked = false;
    const QStringList ids = MarkedIDs(marked);
    if (ids.isEmpty()) return;
    TznRefElement* el = Element();
    if (marked) {
        if (Confirm(QStringLiteral("Удалить письма с их содержимыми (%1 писем)?").arg(ids.size())) != 1) return;
        TMyWait wait(QStringLiteral("Идет удаление писем и их содержимых в справочнике забракованных серий"), this);
        wait.SetProgressBounds(0, int(ids.size()));
        wait.ShowProgress();
        try {
            // One try block surrounds the whole loop, so the first failure ends it and the
            // remaining letters are not attempted.
            for (const QString& id : ids) {
                el->DisableControls();
                el->SetID(id);
                el->EnableControls();
                // The series go before their letter, so that none is left pointing to a letter
                // that no longer exists.
                el->DeleteAllDetail();
                el->Delete();
                wait.IncProgress();
            }
        } catch (const Exception& e) {
            el->EnableControls();
            CreateHintE(e.Message(), windowTitle());
        }
    } else {
        SetID(ids.first());
        try {
            el->DisableControls();
            el->SetID(ids.first());
            el->EnableControls();
            const int64_t series = el->CountDetail();
            // The question is about the series, so it is asked only when there are some; with a
            // count of 0 the letter is deleted straight away.
            if (series > 0) {
                if (Confirm(QStringLiteral("Удалить все содержимое этого письма?\rВсего %1 записей.").arg(series)) != 1)
                    return;
                el->DeleteAllDetail();
            }
            el->Delete();
        } catch (const Exception& e) {
            CreateHintE(e.Message(), windowTitle());
        }
    }
    // The marks refer to rows that may be gone, so they are dropped before the list is read again.
    Grid->SelectedRows().Clear();
    SearchTimerRestart();
}

void tK5RefLabLettersForm::CheckCanUseLetters()
{
    if (RefuseWrite(ActionCheckCanUseLetter)) return;
    bool marked = false;
    const QStringList ids = MarkedIDs(marked);
    if (ids.isEmpty()) return;
    // A separate element is used here, not the window's own as in DoDelete, and it is freed on
    // every way out, the early returns included.
    std::unique_ptr<TznRefElement> el(TznRefElement::Create(GetElementClass(), nullptr));
    try {
        if (marked) {
            if (Confirm(QStringLiteral("Пометить все выбранные письма с как разрешенные к распространению (%1 писем)?")
                            .arg(ids.size())) != 1)
                return;
            TMyWait wait(QStringLiteral("Идет включение писем.."), this);
            wait.SetProgressBounds(0, int(ids.size()));
            wait.ShowProgress();
            for (const QString& id : ids) {
                el->SetID(id);
                // Letters already allowed are not written again. With five marked and two of them
                // allowed, three are updated while the progress still counts five.
                if (el->AsInteger(QStringLiteral("can_use")) == 0) {
                    el->SetValue(QStringLiteral("can_use"), Variant(1));
                    el->Update();
                }
                wait.IncProgress();
            }
        } else {
            el->SetID(ids.first());
            // An allowed letter ends the command before the question, and the list is not read
            // again because nothing changed.
            if (el->AsInteger(QStringLiteral("can_use")) != 0) return;
            if (Confirm(QStringLiteral("Пометить письмо как разрешенное к распространению?")) != 1) return;
            el->SetValue(QStringLiteral("can_use"), Variant(1));
            el->Update();
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), windowTitle());
    }
    // Also reached after a caught error, so the list shows whatever was written before it.
    SearchTimerRestart();
}

// Nothing is built here: the window is registered as a factory that receives its owner when it is
// called.
void RegisterLabLettersForms()
{
    RegisterEditFormClass<TEditLabLettersForm>(QStringLiteral("TEditLabLettersForm"));
    RegisterProjectForm(QStringLiteral("tK5RefLabLettersForm"),
                        [](QObject* owner) -> QObject* { return new tK5RefLabLettersForm(owner); },
                        QStringLiteral("REF:LABLETTERS"));
}
