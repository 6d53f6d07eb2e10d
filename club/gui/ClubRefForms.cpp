/*
 * Builds the directory windows for managers, performers, ranks, contact types and club members,
 * together with the member's edit card, and registers them by class name. The small lists set a
 * title and columns and leave the rest to their base form. The card gets its controls from a table
 * of field definitions, then adds a photo, remembered lists and a name check; its values travel
 * through a reference element, read in GetValues and written back in SetValues. The members list
 * turns its filter panel into macros and parameters of the element's statement, shows the photo of
 * the current row, and passes that row's ID to the side buttons, which open journals and payments
 * for the member.
 */
#include "club/gui/ClubRefForms.h"

#include "club/ClubRefElements.h"
#include "club/gui/AdvFindClubManForm.h"
#include "club/gui/ClubFormKit.h"
#include "club/gui/ContactsForm.h"
#include "club/gui/ContractsOutForm.h"
#include "club/gui/MoneyOrgCardForm.h"
#include "club/gui/PaymentEditForms.h"
#include "club/gui/ServiceJobJournalForm.h"
#include "club/gui/VisitJournalForm.h"
#include "core/DateTime.h"
#include "core/gui/FormUtils.h"
#include "core/gui/Prompts.h"
#include "core/gui/ToolbarHelper.h"
#include "datamodule/Barcodes.h"
#include "datamodule/DataModuleLookups.h"
#include "db/DbVars.h"
#include "docs_common/EmptyDateEdit.h"
#include "refbooks/gui/FlagFields.h"
#include "refbooks/gui/OrgsTools.h"
#include "settings/UserProgram.h"
#include "core/CommandLine.h"
#include "core/DataSet.h"
#include "core/ClientDataSet.h"
#include "core/ComponentUtils.h"
#include "core/ErrorHandler.h"
#include "core/Exceptions.h"
#include "core/Parsers.h"
#include "core/gui/MessageForms.h"
#include "datamodule/DataModule.h"
#include "datamodule/Enums.h"
#include "refbooks/RefElements.h"
#include "refbooks/gui/ComboEdit.h"
#include "refbooks/gui/RefbooksForms.h"
#include "settings/AppIniFile.h"
#include "settings/MyDBIniFile.h"

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QFrame>
#include <QMenu>
#include <QSplitter>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

// Ties a list form to its element class through the class's meta-object. The element must carry
// Q_OBJECT itself: without it the name would quietly resolve to the meta-object of its base class.
// The macro is dropped after the five uses so that it can't leak into later code.
#define ORV_ELEMENT_OF(Form, Element) \
    const QMetaObject* Form::GetElementClass() { return &Element::staticMetaObject; }
ORV_ELEMENT_OF(tk5RefManagersForm, tk5RefElementManagers)
ORV_ELEMENT_OF(tk5RefPerformersForm, tk5RefElementPerformers)
ORV_ELEMENT_OF(tk5RefRanksForm, tk5RefElementRanks)
ORV_ELEMENT_OF(tk5RefContactTypesForm, tk5RefElementContactTypes)
ORV_ELEMENT_OF(tK5RefClubMansForm, tk5RefElementClubMans)
#undef ORV_ELEMENT_OF

tk5RefManagersForm::tk5RefManagersForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Менеджеры"));
    // Pairs of field name and caption. The columns are given before FormCreate here and in the
    // other list forms of this source; keep that order when adding a form.
    SetColumns({{"NAME", "Наименование"}, {"ID", "ID"}, {"DATE_DISABLED", "Дата активации/ дезактивации"}});
    FormCreate();
}

tk5RefPerformersForm::tk5RefPerformersForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Исполнители"));
    SetColumns({{"NAME", "Наименование"},
                {"ID", "ID"},
                {"DATE_DISABLED", "Дата активации/ дезактивации"},
                {"NAME_RANK", "Классность/Разряд"},
                {"IS_CURATOR", "Куратор"}});
    FormCreate();
}

// Field settings are made after the table opens, when its fields are there to be found, and the
// base handler runs first so that this format is the one that stays. A result without IS_CURATOR
// is passed over.
void tk5RefPerformersForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    if (TField* f = DataSet.FindField(QStringLiteral("IS_CURATOR"))) {
        // The sections stand for positive, negative and zero, as in Delphi number formats: a
        // curator's 1 shows as V, while 0 shows as a blank, so the column reads as a tick mark.
        f->DisplayFormat = QStringLiteral("V;; ;");
    }
}

tk5RefRanksForm::tk5RefRanksForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Разряды"));
    SetColumns({{"NAME", "Наименование"}, {"RANK_ORDER", "Позиция"}});
    FormCreate();
}

tk5RefContactTypesForm::tk5RefContactTypesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Типы контактов"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "ID"}});
    FormCreate();
}

// ---- the member card

namespace {
// Shown both when there is no picture and when a stored one can't be read.
const QString kNoPhoto = QStringLiteral("Фото не загружено");
const QString kNameHint = QStringLiteral("1) Фамилия 2) Имя 3) Отчество через пробел");
// Columns that SetValues writes a second time, trimmed and with blank text as null. Each one must
// have a line edit or a plain text memo as its control, because SetValues tries those two types
// and uses the result without a test.
const char* const kTrimmed[] = {"COMMENTS", "ADDRESS", "INN", "EMAIL", "TELEPHONE", "TELEPHONE_MOBILE",
                                "TELEPHONE_HOME", "SKYPE", "ICQ", "PLACE_WORK"};

// The definitions from which the base class builds the card's controls. The constructor takes page
// 0 as the main page and page 1 as the contacts, so fields of the main page have to come first.
// Column names double as the keys for Control() and Line(), so renaming one here means changing
// those calls too.
QList<TRefFieldDef> ClubManFields() {
    auto F = [](const char* col, const char* cap, TRefFieldKind kind = rfText) {
        return RefField(QString::fromUtf8(col), QString::fromUtf8(cap), kind);
    };
    const QString main = QStringLiteral("Основное"), contacts = QStringLiteral("Контакты");
    // The order of the items in the two lists is part of the data, since the index is what counts.
    // For SEX, 1 is male, 2 is female and 0 is saved as null. For the consent, 0 is not given, 1
    // is accepted and 2 is refused, and the filter of the members list relies on the same numbers.
    // New items belong at the end.
    return {F("LASTNAME", "Фамилия:").WithHint(kNameHint).OnPage(main),
            F("FIRSTNAME", "Имя:").WithHint(kNameHint).OnPage(main),
            F("MIDDLENAME", "Отчество:").WithHint(kNameHint).OnPage(main),
            F("NAME", "ФИО:").WithHint(kNameHint).OnPage(main),
            F("BARCODE", "текущий\nномер карты").OnPage(main),
            F("SEX", "пол", rfItems)
                .WithItems({QStringLiteral("Не указано"), QStringLiteral("Мужской"), QStringLiteral("Женский")})
                .OnPage(main),
            F("BIRTHDAY", "день рождения", rfDate).OnPage(main),
            F("ID_ORGS_GROUPS", "группа", rfRef).Ref(&tk5RefElementOrgGroups::staticMetaObject).OnPage(main),
            F("ID_MANAGER", "менеджер", rfRef).Ref(&tk5RefElementManagers::staticMetaObject).OnPage(main),
            F("ID_CURATOR", "куратор", rfRef).Ref(&tk5RefElementCurators::staticMetaObject).OnPage(main),
            F("PERCONAL_DATA_USE_ACCEPT", "- согласие на обработку персональных данных", rfItems)
                .WithItems({QStringLiteral("Не указано"), QStringLiteral("Есть согласие"), QStringLiteral("Отказ")})
                .OnPage(main),
            F("COMMON_DISCOUNT", "общая скидка", rfFloat).OnPage(main),
            F("IS_POTENTIAL", "Потенциальный", rfCheck).OnPage(main),
            F("ISDISABLED", "", rfActive).OnPage(main),
            F("DATE_DISABLED", "", rfDate).WithHint(QStringLiteral("Дата активации/дезактивации")).OnPage(main),
            F("ID", "ID", rfID).Locked().OnPage(main),
            F("ADDRESS", "адрес").OnPage(contacts),
            F("EMAIL", "e-mail").OnPage(contacts),
            F("TELEPHONE", "телефоны рабочие").OnPage(contacts),
            F("TELEPHONE_HOME", "домашние").OnPage(contacts),
            F("TELEPHONE_MOBILE", "мобильные").OnPage(contacts),
            F("SKYPE", "Skype").OnPage(contacts),
            F("ICQ", "ICQ").OnPage(contacts),
            F("INN", "ИНН").OnPage(contacts),
            F("PLACE_WORK", "место\nработы").OnPage(contacts),
            F("COMMENTS", "коммен-\nтарии", rfMemo).OnPage(contacts)};
}

// The parent owns the button, so callers keep a plain pointer or none at all.
QToolButton* SmallButton(QWidget* Parent, const QString& Name, const QString& Text, const QString& Hint) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(Name);
    b->setText(Text);
    b->setToolTip(Hint);
    return b;
}

// Keeps blank input out of the database as empty strings: "  " becomes null, " a b " becomes "a b"
// with the inner space kept.
Variant TrimmedOrNull(const QString& Text) {
    const QString t = Text.trimmed();
    return t.isEmpty() ? Variant::Null() : Variant(t);
}

// Tells the picture loader which way to go: true when the setting LoadPictureType is 0. Without a
// data module or its settings the answer is false.
bool LoadPicturesViaFile() {
    TDM* dm = DM();
    return dm && dm->Ini() && dm->Ini()->LoadPictureType() == 0;
}
}  // namespace

// The base constructor has already made the pages and controls from ClubManFields when this body
// starts. What follows adds the parts that the definitions don't describe: the name button, three
// remembered lists and the photo panel. It then applies the stored folder and the user's rights.
TEditClubmansForm::TEditClubmansForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditClubmansForm"), QStringLiteral("Член клуба:"), QStringLiteral("ORGS"),
                   ClubManFields()) {
    // The file dialogs and the question are function members, so they can be replaced without
    // touching the methods that use them. An empty file chooser counts as a cancelled dialog, but
    // Confirm is called untested and has to stay set.
    ChooseOpenFile = [](QWidget* w, const QString& folder) {
        return QFileDialog::getOpenFileName(w, QStringLiteral("Выберите файл с фотографией:"), folder,
                                            QStringLiteral("Картинки (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff);;*.*"));
    };
    ChooseSaveFile = [](QWidget* w, const QString& proposed) {
        return QFileDialog::getSaveFileName(w, QStringLiteral("Сохранить картинку в файле"), proposed);
    };
    Confirm = [](const QString& text) { return GetConfirm(text); };

    // The page control is found by the object name the base class gives it, and both pages must
    // have a form layout, because rows are added to them below.
    auto* pages = findChild<QTabWidget*>(QStringLiteral("PageControl"));
    auto* mainForm = qobject_cast<QFormLayout*>(pages->widget(0)->layout());
    auto* contactsForm = qobject_cast<QFormLayout*>(pages->widget(1)->layout());

    // "Сохранить в ФИО" beside the full name.
    Button1 = SmallButton(this, QStringLiteral("Button1"), QStringLiteral("↓"), QStringLiteral("Сохранить в ФИО"));
    connect(Button1, &QToolButton::clicked, this, &TEditClubmansForm::ComposeName);
    mainForm->addRow(QString(), Button1);

    // The three remembered lists, each with its "Сохранить вариант в списке".
    auto list = [&](QFormLayout* form, const char* name, const QString& caption, const QString& enumName,
                    const char* buttonName) {
        auto* c = new QComboBox(this);
        // Editable, so a value outside the remembered list can be typed and saved with the member;
        // the "+" button is needed just to keep it for later cards.
        c->setEditable(true);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(GetDMInterface() && DM() ? DM()->Enums().GetEnumArr(enumName) : QStringList());
        // Adding items to an empty combo box selects the first one. Without this reset a new card
        // would start with the first remembered value already filled in.
        c->setCurrentIndex(-1);
        auto* b = SmallButton(this, QString::fromLatin1(buttonName), QStringLiteral("+"),
                              QStringLiteral("Сохранить вариант в списке"));
        // The enum name is captured by value, because the parameter is a reference that ends with
        // this call while the click comes much later.
        connect(b, &QToolButton::clicked, this, [this, c, enumName] { SaveListVariant(c, enumName); });
        auto* row = new QHBoxLayout;
        row->addWidget(c, 1);
        row->addWidget(b);
        form->addRow(caption, row);
        return c;
    };
    EditTypeOrgText = list(mainForm, "EditTypeOrgText", QStringLiteral("тип членства"),
                           QStringLiteral("ЧленыКлубаТипы"), "ButtonTypeOrgText");
    EditPositionWork = list(contactsForm, "EditPositionWork", QStringLiteral("должность"),
                            QStringLiteral("Должность"), "ButtonPositionWork");
    EditSourceInfo = list(contactsForm, "EditSourceInfo", QStringLiteral("источник информации"),
                          QStringLiteral("ИсточникиИнформации"), "ButtonSourceInfo");
    // This line was made by the base class from its definition. The pointer is kept because
    // GetValues fills it from orgs_adv after the base has filled the controls.
    EditPlaceWork = Line("PLACE_WORK");

    // The photo with its tool bar, beside the pages.
    auto* photo = new QWidget(this);
    photo->setObjectName(QStringLiteral("BevelImage"));
    auto* pv = new QVBoxLayout(photo);
    pv->addWidget(new QLabel(QStringLiteral("фото"), photo));
    EditImage = new QLabel(photo);
    EditImage->setObjectName(QStringLiteral("EditImage"));
    // A fixed size keeps the card steady whatever the photo's shape; ShowPicture scales into
    // exactly this box.
    EditImage->setFixedSize(180, 220);
    EditImage->setFrameShape(QFrame::StyledPanel);
    EditImage->setAlignment(Qt::AlignCenter);
    pv->addWidget(EditImage);
    LabImageCaption = new QLabel(photo);
    LabImageCaption->setObjectName(QStringLiteral("LabImageCaption"));
    LabImageCaption->setWordWrap(true);
    LabImageCaption->setMaximumWidth(180);
    pv->addWidget(LabImageCaption);
    auto* bar = new QHBoxLayout;
    ToolButton1 = SmallButton(photo, QStringLiteral("ToolButton1"), QStringLiteral("Загрузить"),
                              QStringLiteral("Загрузить из файла"));
    ToolButton2 = SmallButton(photo, QStringLiteral("ToolButton2"), QStringLiteral("Очистить"),
                              QStringLiteral("Очистить картинку"));
    ToolButton3 = SmallButton(photo, QStringLiteral("ToolButton3"), QStringLiteral("В файл"),
                              QStringLiteral("Сохранить картинку в файле"));
    connect(ToolButton1, &QToolButton::clicked, this, &TEditClubmansForm::LoadPictureFile);
    connect(ToolButton2, &QToolButton::clicked, this, &TEditClubmansForm::ClearPicture);
    connect(ToolButton3, &QToolButton::clicked, this, &TEditClubmansForm::SavePictureFile);
    for (QToolButton* b : {ToolButton1, ToolButton2, ToolButton3}) bar->addWidget(b);
    pv->addLayout(bar);
    pv->addStretch();
    auto* top = qobject_cast<QVBoxLayout*>(layout());
    // The place of the pages is read before they are taken out, so the new row of pages and photo
    // lands at the same index and whatever the base put below them stays below.
    const int at = top->indexOf(pages);
    top->removeWidget(pages);
    auto* h = new QHBoxLayout;
    h->addWidget(pages, 1);
    h->addWidget(photo);
    top->insertLayout(at, h);
    SetCaption(kNoPhoto);

    if (TAppIniFile* ini = AppIniFile())
        FOpenFolder = ini->ReadString(objectName(), QStringLiteral("OpenPictureDialog"), QString());
    Control(QStringLiteral("ID_MANAGER"))->setEnabled(CheckAccessRight(QStringLiteral("REF:CLUBMANS:EDIT:MANAGER")));
    // A user without this right can look at the card but can't save it. GetValues applies the same
    // right again once the values are loaded.
    OkButton()->setEnabled(CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")));
    setMinimumWidth(760);
}

// The picture folder is written back just when there is one, so closing a card without it leaves
// the stored setting as it was.
TEditClubmansForm::~TEditClubmansForm() {
    if (!FOpenFolder.isEmpty())
        if (TAppIniFile* ini = AppIniFile())
            ini->WriteString(objectName(), QStringLiteral("OpenPictureDialog"), FOpenFolder);
}

// Gives nullptr when the column's control isn't a line edit. The callers here use the result
// directly, so pass only columns that are shown as one line, such as NAME, ID or COMMON_DISCOUNT,
// and never the memo or a combo box.
QLineEdit* TEditClubmansForm::Line(const char* Column) const {
    return qobject_cast<QLineEdit*>(Control(QString::fromLatin1(Column)));
}

// The label is narrow and a load error can be long, so the full text is repeated in the tooltip.
void TEditClubmansForm::SetCaption(const QString& Text) {
    LabImageCaption->setText(Text);
    LabImageCaption->setToolTip(Text);
}

// Scales a copy for the screen and leaves FPicture at full size, since that is what gets saved.
// The proportions are kept: a 1000 by 500 photo becomes 180 by 90 in the 180 by 220 box. A null
// image clears the label.
void TEditClubmansForm::ShowPicture() {
    if (FPicture.Image.isNull()) {
        EditImage->setPixmap(QPixmap());
        return;
    }
    EditImage->setPixmap(QPixmap::fromImage(
        FPicture.Image.scaled(EditImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Loads the member's stored photo: the first row flagged IS_MAIN, or the first row at all when
// none has the flag. FPictureBytes isn't filled here, so a photo that came from the database is
// later encoded again from the image, unlike one loaded from a file.
void TEditClubmansForm::ReadPhoto(int64_t OrgID) {
    std::unique_ptr<TClientDataSet> ds(TznRefElement::DMI()->ReadQuery(
        QStringLiteral("select * from orgs_images where id_orgs=:id"), {Variant(OrgID)}));
    if (!ds || ds->RecordCount() == 0) return;
    ds->First();
    while (!ds->Eof() && ds->FieldByName(QStringLiteral("IS_MAIN"))->AsInteger() == 0) ds->Next();
    // Reaching the end means no row was flagged, so the search falls back to the first.
    if (ds->Eof()) ds->First();
    // The row's ID and file name are kept before the test for a null image, because SetValues
    // hands them back whether or not the picture could be shown.
    FIDImage = ds->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    FFilenameImage = ds->FieldByName(QStringLiteral("FILENAME"))->AsString();
    TField* image = ds->FieldByName(QStringLiteral("IMAGE"));
    if (image->IsNull()) return;
    try {
        TPicture pic;
        LoadImageFromField(pic, image, QFileInfo(FFilenameImage).suffix(),
                           TPackType(ds->FieldByName(QStringLiteral("PACKED_TYPE"))->AsInteger()),
                           LoadPicturesViaFile());
        // Raised for the handler just below, so an unreadable image ends the same way as a loading
        // error. FPicture is assigned after this check and so never receives a null image from
        // here.
        if (pic.Image.isNull()) throw Exception(QStringLiteral("Картинка не может быть показана"));
        FPicture = pic;
        ShowPicture();
        SetCaption(QString());
    } catch (const Exception&) {
        SetCaption(kNoPhoto);
    }
}

// Fills the card from the element. The base goes first and sets the ordinary controls; the steps
// after it correct or add to what it set, so they can't be moved in front of it.
void TEditClubmansForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::GetValues(El, IsInserting, Detail);
    auto* sex = qobject_cast<QComboBox*>(Control(QStringLiteral("SEX")));
    // A value that matches no item leaves the box without a selection; it is shown as "Не указано"
    // instead, and the same is done for the consent.
    if (sex->currentIndex() < 0) sex->setCurrentIndex(0);
    auto* consent = qobject_cast<QComboBox*>(Control(QStringLiteral("PERCONAL_DATA_USE_ACCEPT")));
    if (consent->currentIndex() < 0) consent->setCurrentIndex(0);
    // No discount is shown as an empty line and not as 0. SetValues makes the matching step back
    // and saves an empty line as null.
    if (El->AsDouble(QStringLiteral("COMMON_DISCOUNT")) == 0) Line("COMMON_DISCOUNT")->clear();
    // The ID is 0 for a member not saved yet. Both the photo and the orgs_adv queries are then
    // skipped, and the three extra fields start empty.
    const int64_t id = El->IDToInt(El->AsString(QStringLiteral("ID")));
    if (id != 0) ReadPhoto(id);
    EditTypeOrgText->setEditText(El->AsString(QStringLiteral("TYPE_ORG_TEXT")));
    // The three extra fields live in orgs_adv, one row per name. Their order here follows
    // ClubManAdvNames: 0 is the place of work, 1 the position, 2 the source of information.
    // Changing the order of that list would swap the fields on the card.
    QString adv[3];
    for (int i = 0; i < 3; ++i)
        if (id != 0)
            adv[i] = TznRefElement::AsStringOf(TznRefElement::DMI()->QueryValue(
                QStringLiteral("select FVALUE from orgs_adv where id_orgs = :ID_ORG and name = :name"),
                {Variant(id), Variant(ClubManAdvNames()[i])}));
    EditPlaceWork->setText(adv[0]);
    EditPositionWork->setEditText(adv[1]);
    EditSourceInfo->setEditText(adv[2]);
    OkButton()->setEnabled(CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")));
    // Telephone numbers have a right of their own: without it the three lines are shown but can't
    // be edited.
    const bool phones = CheckAccessRight(QStringLiteral("REF:ORGS:EDIT:TELEPHONE"));
    for (const char* c : {"TELEPHONE", "TELEPHONE_HOME", "TELEPHONE_MOBILE"}) Line(c)->setEnabled(phones);
}

// Writes the card into the element. The base stores the plain values first, and the lines below
// then overwrite some of them with cleaned forms, so the base call has to stay at the top.
void TEditClubmansForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(El, IsInserting, Detail);
    // The full name is put together from its three parts when the user left it empty; a name typed
    // by hand is kept as it is.
    if (Line("NAME")->text().isEmpty())
        El->SetValue(QStringLiteral("NAME"), Variant(ClubManComposedName(Line("LASTNAME")->text(),
                                                                         Line("FIRSTNAME")->text(),
                                                                         Line("MIDDLENAME")->text())));
    for (const char* c : kTrimmed) {
        const QWidget* w = Control(QString::fromLatin1(c));
        // The control is a line edit for most of these columns and a plain text memo for COMMENTS,
        // so the text is read by whichever type fits.
        const QString t = qobject_cast<const QLineEdit*>(w) ? qobject_cast<const QLineEdit*>(w)->text()
                                                            : qobject_cast<const QPlainTextEdit*>(w)->toPlainText();
        El->SetValue(QString::fromLatin1(c), TrimmedOrNull(t));
    }
    El->SetValue(QStringLiteral("TYPE_ORG_TEXT"), TrimmedOrNull(EditTypeOrgText->currentText()));
    El->SetValue(QStringLiteral("POSITION_WORK"), TrimmedOrNull(EditPositionWork->currentText()));
    El->SetValue(QStringLiteral("SOURCE_INFO"), TrimmedOrNull(EditSourceInfo->currentText()));
    // Written on each save whatever the element held before, which keeps the record flagged with
    // IS_OUT_ORGS.
    El->SetValue(QStringLiteral("IS_OUT_ORGS"), Variant(1));
    const int sex = qobject_cast<QComboBox*>(Control(QStringLiteral("SEX")))->currentIndex();
    // Both "Не указано" (index 0) and no selection (-1) are saved as null; 1 and 2 are saved as
    // they are.
    El->SetValue(QStringLiteral("SEX"), sex <= 0 ? Variant::Null() : Variant(sex));
    // Text that can't be read as a number counts as 0, and 0 is saved as null, so "", "0" and a
    // mistyped "abc" all end up as no discount.
    const double discount = StrToFloatProtected(Line("COMMON_DISCOUNT")->text(), 0);
    El->SetValue(QStringLiteral("COMMON_DISCOUNT"), discount == 0 ? Variant::Null() : Variant(discount));
    if (FPicture.IsEmpty()) {
        El->SetValue(QStringLiteral("IMAGE"), Variant::Null());
    } else {
        // A picture loaded from a file is passed on byte for byte, which avoids encoding a JPEG a
        // second time. When there are no such bytes, as for a photo read from the database, the
        // image is written as PNG into the same array.
        QByteArray bytes = FPictureBytes;
        if (bytes.isEmpty()) {
            QBuffer b(&bytes);
            b.open(QIODevice::WriteOnly);
            FPicture.Image.save(&b, "PNG");
        }
        El->SetValue(QStringLiteral("IMAGE"), Variant(bytes));
    }
    // The image is handed over even when it wasn't touched, so this flag is what marks a real
    // change. Together with a null IMAGE it means that the user cleared the photo.
    El->SetValue(QStringLiteral("IMAGE_CHANGED"), Variant(FImageChanged ? 1 : 0));
    El->SetValue(QStringLiteral("ID_IMAGE"), Variant(FIDImage));
    // LoadPictureFile keeps the full path; the folder is cut off here, since it has meaning just
    // on this computer.
    El->SetValue(QStringLiteral("FILENAME_IMAGE"), TrimmedOrNull(QFileInfo(FFilenameImage).fileName()));
}

// Checks a new member for namesakes before saving. A member that already has an ID goes straight
// to the base, as the search would find the member's own record. Declining the question returns
// without calling the base, so the card stays open with its values.
void TEditClubmansForm::accept() {
    if (TznRefElement::IDToInt(Line("ID")->text()) != 0) {
        TRefEditForm::accept();
        return;
    }
    QString name = Line("NAME")->text();
    // When the full name is empty, the last and first names stand in for it in the search, for
    // example "Иванов Иван".
    if (name.isEmpty()) name = Line("LASTNAME")->text() + u' ' + Line("FIRSTNAME")->text();
    const int64_t n = ClubMansWithSameName(name);
    // The question is asked just when something was found, and 1 is the answer that lets the save
    // go on.
    if (n <= 0 || Confirm(QStringLiteral("Найдены клиенты с совпадающим с ФИО (") + QString::number(n) +
                          QStringLiteral(").\rПродолжить?")) == 1)
        TRefEditForm::accept();
}

// Replaces the photo with one from disk. Both the decoded image and the raw bytes are kept: the
// image for showing, the bytes for saving without loss. The change isn't stored until the card is
// saved.
void TEditClubmansForm::LoadPictureFile() {
    const QString file = ChooseOpenFile ? ChooseOpenFile(this, FOpenFolder) : QString();
    if (file.isEmpty()) return;
    FFilenameImage = file;
    // The folder is remembered as soon as a file is chosen, even if it then fails to load, so the
    // next dialog opens in the same place.
    FOpenFolder = QFileInfo(file).absolutePath() + u'/';
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не могу открыть файл ") + file);
        const QByteArray bytes = f.readAll();
        TPicture pic;
        LoadPictureFromStream(pic, bytes, QFileInfo(file).suffix());
        // The check is made on the local picture. A file that can't be decoded therefore leaves
        // the earlier photo and its bytes in place, and the reason appears in the caption.
        if (pic.Image.isNull()) throw EInvalidGraphic(QStringLiteral("Картинка не может быть показана"));
        FPicture = pic;
        FPictureBytes = bytes;
        ShowPicture();
        SetCaption(QString());
        FImageChanged = true;
    } catch (const Exception& e) {
        SetCaption(QStringLiteral("Не могу загрузить картинку: Ошибка: ") + e.Message());
    }
}

// The bytes are cleared along with the image; left behind, they would still be what
// SavePictureFile prefers to write. FIDImage is kept, so SetValues can still name the stored row.
void TEditClubmansForm::ClearPicture() {
    FPicture.Clear();
    FPictureBytes.clear();
    ShowPicture();
    SetCaption(kNoPhoto);
    FImageChanged = true;
}

// Writes the current photo to a file of the user's choice. It changes nothing on the card, and it
// reports a failure as a hint instead of letting the exception out of the click.
void TEditClubmansForm::SavePictureFile() {
    if (FPicture.IsEmpty()) return;
    QString file = ChooseSaveFile ? ChooseSaveFile(this, FFilenameImage) : QString();
    if (file.isEmpty()) return;
    const QString ext = QFileInfo(FFilenameImage).suffix();
    // A name typed without an extension takes that of the photo's own file: "ivanov" becomes
    // "ivanov.jpg" for a .jpg photo. This matters to the branch below that saves from the image,
    // where Qt picks the format by the suffix.
    if (QFileInfo(file).suffix().isEmpty() && !ext.isEmpty()) file += u'.' + ext;
    try {
        if (!FPictureBytes.isEmpty()) {
            QFile f(file);
            // The count of written bytes is compared as well, so a write cut short, for example by
            // a full disk, is reported and doesn't pass as success.
            if (!f.open(QIODevice::WriteOnly) || f.write(FPictureBytes) != FPictureBytes.size())
                throw EFCreateError(QStringLiteral("Не могу записать файл ") + file);
        } else if (!FPicture.Image.save(file)) {
            throw EFCreateError(QStringLiteral("Не могу записать файл ") + file);
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Сохранить картинку в файле"));
    }
}

// Overwrites whatever the full name line holds, unlike SetValues, which composes a name just for
// an empty line.
void TEditClubmansForm::ComposeName() {
    Line("NAME")->setText(
        ClubManComposedName(Line("LASTNAME")->text(), Line("FIRSTNAME")->text(), Line("MIDDLENAME")->text(), false));
}

// Adds the typed text to the stored list, so that later cards offer it. Blank text is ignored.
void TEditClubmansForm::SaveListVariant(QComboBox* List, const QString& EnumName) {
    const QString v = List->currentText().trimmed();
    if (v.isEmpty()) return;
    DM()->Enums().AddEnum(EnumName, v);
    // MatchFixedString ignores case, so saving "директор" when "Директор" is already listed
    // doesn't add a second line to this box.
    if (List->findText(v, Qt::MatchFixedString) < 0) List->addItem(v);
    CreateHintC(QStringLiteral("Cохранено"), QStringLiteral(" "));
}

// ---- the members directory

namespace {
// Settings section shared by the photo panel's width and the scripts menu; the text is a stored
// key, so changing it would lose what users have saved.
const QString kMansSection = QStringLiteral("tK5RefClubMansForm");
const QString kNoPhotoShown = QStringLiteral("Нет фото");

QLabel* FilterLabel(QWidget* Parent, const QString& Text) {
    auto* l = new QLabel(Text, Parent);
    return l;
}

TEmptyDateEdit* FilterDate(QWidget* Parent, const char* Name) {
    auto* e = new TEmptyDateEdit(Parent);
    e->setObjectName(QString::fromLatin1(Name));
    // 0 is the empty date, so each date filter starts without a bound.
    e->SetValue(0);
    return e;
}

// The date of a filter field as a statement parameter (its day only).
Variant DateParam(const TEmptyDateEdit* E) { return Variant::FromDateTime(std::floor(E->Value())); }

// An empty date becomes an empty line. ReadDateLine turns that back into 0, so the pair keeps "no
// bound" intact through a saved filter.
QString DateLine(const TEmptyDateEdit* E) { return E->IsEmpty() ? QString() : DateToStr(E->Value()); }

void ReadDateLine(TEmptyDateEdit* E, const QString& Line) {
    // Text that isn't a date also gives 0: a damaged line switches that bound off and doesn't stop
    // the rest of the filter from loading.
    E->SetValue(Line.trimmed().isEmpty() ? 0 : StrToDateProtected(Line.trimmed(), 0));
}
}  // namespace

// Goes in a fixed order: columns and own widgets first, then FormCreate, then the filter signals
// and the rights. The signals are connected late so that filling the boxes here doesn't start a
// reload, and the rights come after FormCreate because they narrow what the base has left enabled.
tK5RefClubMansForm::tK5RefClubMansForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Покупатели"));
    SetColumns({{"NAME", "Наименование (ФИО)"},
                {"BARCODE", "Карта"},
                {"TYPE_ORG_TEXT", "Тип членства"},
                {"TELEPHONE", "Телефоны рабочие"},
                {"TELEPHONE_MOBILE", "Телефоны мобильные"},
                {"TELEPHONE_HOME", "Телефоны домашние"},
                {"SEX_NAME", "Пол"},
                {"EMAIL", "e-mail"},
                {"SKYPE", "Skype"},
                {"ICQ", "ICQ"},
                {"BIRTHDAY", "День рождения"},
                {"NAME_MANAGER", "Менеджер"},
                {"NAME_CURATOR", "Куратор"},
                {"COMMENTS", "Комментарий"},
                {"ID", "Код"},
                {"ADDRESS", "Адрес"},
                {"DATE_DISABLED", "Дата активации/ отключения"},
                {"NAME_ORG_TYPE", "Тип контрагента"},
                {"PLACE_WORK", "Место работы"},
                {"POSITION_WORK", "Должность"},
                {"SOURCE_INFO", "Источник информации"},
                {"IS_POTENTIAL", "Потенциальный клиент"},
                {"ISDISABLED", "Отключен"},
                {"COMMON_DISCOUNT", "Общая скидка"},
                {"NAME_ORGS_GROUPS", "Группа"},
                {"LASTNAME", "Фамилия"},
                {"FIRSTNAME", "Имя"},
                {"MIDDLENAME", "Отчество"},
                {"REGDT_CREATED", "Дата/вр. создания"},
                {"PERCONAL_DATA_USE_ACCEPT_TEXT", "Согласие на обработку персональных данных"}});

    // The filter panel above the list.
    Panel3 = new QWidget(this);
    Panel3->setObjectName(QStringLiteral("Panel3"));
    auto* p3 = new QVBoxLayout(Panel3);
    p3->setContentsMargins(2, 0, 2, 0);
    p3->setSpacing(2);
    EditManager = new TznComboEdit(Panel3);
    EditManager->setObjectName(QStringLiteral("EditManager"));
    EditManager->setToolTip(QStringLiteral("Фильтр по менеджеру, указанному в карточке клиента"));
    EditManager->setMinimumWidth(180);
    EditFilterBarcode = new QComboBox(Panel3);
    EditFilterBarcode->setObjectName(QStringLiteral("EditFilterBarcode"));
    // The positions are read as numbers in PrepareFilterMacros (1 has a card, 2 has none) and are
    // stored in the filter string, so new choices belong at the end.
    EditFilterBarcode->addItems({QStringLiteral("Все"), QStringLiteral("Есть карта"), QStringLiteral("Нет карты")});
    EditFilterBarcode->setCurrentIndex(0);
    EditMinDateCC = FilterDate(Panel3, "EditMinDateCC");
    EditMaxDateCC = FilterDate(Panel3, "EditMaxDateCC");
    EditMinDateBirthday = FilterDate(Panel3, "EditMinDateBirthday");
    EditMaxDateBirthday = FilterDate(Panel3, "EditMaxDateBirthday");
    EditFilterPERCONAL_DATA_USE_ACCEPT = new QComboBox(Panel3);
    EditFilterPERCONAL_DATA_USE_ACCEPT->setObjectName(QStringLiteral("EditFilterPERCONAL_DATA_USE_ACCEPT"));
    // The same list as on the card with "Все" put in front, so each position here is one higher
    // than the stored value.
    EditFilterPERCONAL_DATA_USE_ACCEPT->addItems({QStringLiteral("Все"), QStringLiteral("Не указано"),
                                                  QStringLiteral("Есть согласие"), QStringLiteral("Отказ")});
    EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(0);
    auto filterRow = [this, p3](const QList<QPair<QWidget*, QString>>& Items) {
        auto* row = new QHBoxLayout;
        for (const auto& i : Items) {
            row->addWidget(i.first);
            row->addWidget(FilterLabel(Panel3, i.second));
        }
        row->addStretch(1);
        p3->addLayout(row);
    };
    filterRow({{EditManager, QStringLiteral("-менеджер")},
               {EditFilterBarcode, QStringLiteral("-наличие карты")},
               {EditFilterPERCONAL_DATA_USE_ACCEPT, QStringLiteral("- согласие на обработку персональных данных")}});
    // Each pair of dates sits in a small widget of its own, so that one label can follow both
    // edits in filterRow.
    auto* creation = new QWidget(Panel3);
    auto* ch = new QHBoxLayout(creation);
    ch->setContentsMargins(0, 0, 0, 0);
    ch->addWidget(EditMinDateCC);
    ch->addWidget(EditMaxDateCC);
    auto* birthday = new QWidget(Panel3);
    auto* bh = new QHBoxLayout(birthday);
    bh->setContentsMargins(0, 0, 0, 0);
    bh->addWidget(EditMinDateBirthday);
    bh->addWidget(EditMaxDateBirthday);
    filterRow({{creation, QStringLiteral("-даты создания")}, {birthday, QStringLiteral("-день рождения")}});

    // The photo panel at the right, behind a splitter.
    PanelRight = new QWidget(this);
    PanelRight->setObjectName(QStringLiteral("PanelRight"));
    PanelRight->setMinimumWidth(15);
    BevelImage = new QFrame(PanelRight);
    BevelImage->setObjectName(QStringLiteral("BevelImage"));
    BevelImage->setFrameShape(QFrame::Box);
    BevelImage->setFrameShadow(QFrame::Sunken);
    DBImage = new QLabel(PanelRight);
    DBImage->setObjectName(QStringLiteral("DBImage"));
    DBImage->setToolTip(QStringLiteral("Фото клиента"));
    DBImage->setAlignment(Qt::AlignCenter);
    LabImageCaption = new QLabel(PanelRight);
    LabImageCaption->setObjectName(QStringLiteral("LabImageCaption"));
    LabImageCaption->setAlignment(Qt::AlignCenter);
    LabImageCaption->setWordWrap(true);
    // The frame, the photo and the caption have no layout, because they overlap. They are placed
    // by hand in PanelRightResize, which this event filter calls when the panel changes size.
    PanelRight->installEventFilter(this);

    // The side tool bar.
    ToolBarLeft = new QToolBar(this);
    ToolBarLeft->setObjectName(QStringLiteral("ToolBarLeft"));
    ToolBarLeft->setOrientation(Qt::Vertical);
    ToolBarLeft->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Makes one side button; with no hint given, the caption serves as the tooltip.
    auto side = [this](const char* Name, const QString& Caption, const QString& Hint) {
        auto* b = new QToolButton(ToolBarLeft);
        b->setObjectName(QString::fromLatin1(Name));
        b->setText(Caption);
        b->setToolTip(Hint.isEmpty() ? Caption : Hint);
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        b->setMinimumSize(35, 35);
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        ToolBarLeft->addWidget(b);
        return b;
    };
    BtnContacts = side("BtnContacts", QStringLiteral("Контакты"), QString());
    BtnContracts = side("BtnContracts", QStringLiteral("Договоры"), QStringLiteral("Контракты (Договоры)"));
    BtnServiceJobs = side("BtnServiceJobs", QStringLiteral("Услуги"), QString());
    BtnCard = side("BtnCard", QStringLiteral("Взаиморасчеты"),
                   QStringLiteral("Взаиморасчеты с контрагентом - карточка контрагента"));
    BtnPayDoc = side("BtnPayDoc", QStringLiteral("Оплата"), QStringLiteral("Внести оплату от покупателя"));
    BtnVisitJournal = side("BtnVisitJournal", QStringLiteral("Посещения"), QString());
    BtnAnketa = side("BtnAnketa", QStringLiteral("Анкета"), QStringLiteral("Анкета клиента"));
    auto* anketaMenu = new QMenu(BtnAnketa);
    NEditAnketa = anketaMenu->addAction(QStringLiteral("Редактировать"));
    NEditAnketa->setObjectName(QStringLiteral("NEditAnketa"));
    BtnAnketa->setMenu(anketaMenu);
    // A click on the button opens the questionnaire, while the small arrow opens the menu with the
    // edit command.
    BtnAnketa->setPopupMode(QToolButton::MenuButtonPopup);
    connect(BtnContacts, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnContactsClick);
    connect(BtnContracts, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnContractsClick);
    connect(BtnServiceJobs, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnServiceJobsClick);
    connect(BtnCard, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnCardClick);
    connect(BtnPayDoc, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnPayDocClick);
    connect(BtnVisitJournal, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnVisitJournalClick);
    connect(BtnAnketa, &QToolButton::clicked, this, &tK5RefClubMansForm::BtnAnketaClick);
    connect(NEditAnketa, &QAction::triggered, this, &tK5RefClubMansForm::NEditAnketaClick);

    // The list's place: the side bar, then the filters over the list beside the photo.
    auto* top = qobject_cast<QVBoxLayout*>(layout());
    // The base's splitter with the list is lifted out and put under the filters, and the new row
    // goes back in at the same index. The index has to be read before the removal.
    const int at = top->indexOf(Splitter);
    top->removeWidget(Splitter);
    auto* centre = new QWidget(this);
    auto* cv = new QVBoxLayout(centre);
    cv->setContentsMargins(0, 0, 0, 0);
    cv->addWidget(Panel3);
    cv->addWidget(Splitter, 1);
    SplitterRight = new QSplitter(Qt::Horizontal, this);
    SplitterRight->setObjectName(QStringLiteral("SplitterRight"));
    SplitterRight->addWidget(centre);
    SplitterRight->addWidget(PanelRight);
    SplitterRight->setStretchFactor(0, 1);
    SplitterRight->setStretchFactor(1, 0);
    // The photo panel can be narrowed to its minimum width of 15 but not dragged away entirely, so
    // there is always an edge left to pull it back by.
    SplitterRight->setCollapsible(1, false);
    auto* row = new QHBoxLayout;
    row->addWidget(ToolBarLeft);
    row->addWidget(SplitterRight, 1);
    top->insertLayout(at, row, 1);

    // "Скрипты" in the top tool bar.
    BtnScripts = new QToolButton(this);
    BtnScripts->setObjectName(QStringLiteral("BtnScripts"));
    BtnScripts->setText(QStringLiteral("Скрипты"));
    BtnScripts->setToolButtonStyle(Qt::ToolButtonTextOnly);
    PMScripts = new QMenu(BtnScripts);
    PMScripts->setObjectName(QStringLiteral("PMScripts"));
    BtnScripts->setMenu(PMScripts);
    BtnScripts->setPopupMode(QToolButton::MenuButtonPopup);
    ToolBar1->addWidget(BtnScripts);

    // The widgets made above must exist by this point, because overrides such as
    // PrepareFilterMacros, TableAfterOpen and ShowPhoto use them without testing for null.
    FormCreate();
    // "Поиск" (F3): the members' own search window, by name and phone.
    disconnect(ActionAdvSearch, &QAction::triggered, nullptr, nullptr);
    // The handlers already attached to the action are cut first; otherwise F3 would run them as
    // well as the members' search.
    connect(ActionAdvSearch, &QAction::triggered, this, [] { ShowAdvFindClubMan(); });

    try {
        if (IDMFibInterface* fib = GetDMFibInterface()) {
            // The database may hold its own name for the buyers, and that replaces the default
            // title. A missing variable or a failed read isn't worth stopping the window for, so
            // the default simply stays.
            const QString caption =
                GET_DB_VARS(fib->GetFibDB(), QStringLiteral("ORGS_IS_OUT_ORGS_NAME_PL")).ToString().trimmed();
            if (!caption.isEmpty()) setWindowTitle(caption);
        }
    } catch (const Exception&) {
    }
    if (TCustomIniFile* ini = AppIniFile())
        FPanelWidth = qMax(15, ini->ReadInteger(kMansSection, QStringLiteral("SplitterRight"), FPanelWidth));
    PanelRight->resize(FPanelWidth, PanelRight->height());
    // The window has no real width yet, so 1000 stands in for it: a panel of 200 gives 800 and
    // 200. The true sizes are set in showEvent.
    SplitterRight->setSizes({qMax(200, 1000 - FPanelWidth), FPanelWidth});

    // Every filter reloads the list after the search delay.
    InitComboEdit(EditManager, &tk5RefElementManagers::staticMetaObject, QString(),
                  [this](TznRefElement*) { SearchTimerRestart(); });
    // Typing has to restart the search too, since text without a chosen manager filters by name.
    connect(EditManager, &QLineEdit::textChanged, this, [this] { SearchTimerRestart(); });
    for (QComboBox* c : {EditFilterBarcode, EditFilterPERCONAL_DATA_USE_ACCEPT})
        connect(c, &QComboBox::currentIndexChanged, this, [this] { SearchTimerRestart(); });
    for (TEmptyDateEdit* e : {EditMinDateCC, EditMaxDateCC, EditMinDateBirthday, EditMaxDateBirthday})
        connect(e, &QDateEdit::dateChanged, this, [this] { SearchTimerRestart(); });

    // Rights.
    const bool card = CheckAccessRight(QStringLiteral("REF:ORGS:CARD"));
    const bool edit = CheckAccessRight(QStringLiteral("REF:ORGS:EDIT"));
    const bool clubEdit = CheckAccessRight(QStringLiteral("REF:CLUBMANS:EDIT"));
    // Each right is joined with the state the base left, so an action can lose its permission here
    // but can't gain one. Opening a member needs the card right or the edit right; with the card
    // right alone the window opens but its OK button stays disabled.
    ActionUpdate->setEnabled(ActionUpdate->isEnabled() && (card || edit) && clubEdit);
    ActionAdd->setEnabled(ActionAdd->isEnabled() && edit && clubEdit);
    ActionDelete->setEnabled(ActionDelete->isEnabled() && CheckAccessRight(QStringLiteral("REF:ORGS:DELETE")) &&
                             CheckAccessRight(QStringLiteral("REF:CLUBMANS:DELETE")));
    for (QAction* a : {ActionAdd, ActionUpdate, ActionDelete}) a->setVisible(a->isEnabled());
    // Joining needs the right to add, so this follows the final state of ActionAdd and must come
    // after it.
    ActionJoin->setEnabled(ActionJoin->isEnabled() && ActionAdd->isEnabled());
    ActionJoin->setVisible(ActionJoin->isEnabled());
    BtnCard->setEnabled(CheckAccessRight(QStringLiteral("MONEYS:CARD")));
    BtnPayDoc->setEnabled(CheckAccessRight(QStringLiteral("MONEYS:PAY")));
    ActionClearExternalCodes->setVisible(true);
    ActionClearExternalCodes->setEnabled(true);
    BtnGlossary->setToolTip(QStringLiteral("Открыть глоссарий"));
    BtnGlossary->setVisible(true);
    // The window is looked up by name among the registered ones, so the button is grey in a
    // program that doesn't include a glossary.
    BtnGlossary->setEnabled(FindProjectFormClass(QStringLiteral("TGlossaryForm")) != nullptr);
    connect(BtnGlossary, &QAction::triggered, this, [this] { OpenOrgGlossary(CurrentMemberID()); });

    try {
        // The member's ID is read when a script is run, not now, so the script gets the row that
        // is current at that time. An error in the menu gives a hint and the directory still
        // opens.
        InitOrgScriptsMenu(this, BtnScripts, PMScripts, kMansSection, [this] { return CurrentMemberID(); });
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral(" "));
    }
    if (!IsDialog()) new TToolbarHelper(ToolBarLeft, 1, {});
    InstallBarcodeReceiver(this, [this](const QString& Code) {
        // A code that isn't a member's card is passed on, so other receivers can try it.
        if (!ScannerCode(Code)) LeaveBarcodeToOthers();
    });
    // Sets the empty state of the panel when no list is open yet.
    ShowPhoto();
}

// In a window that was never shown the panel has no real width, so the loaded value is written
// back and the user's setting isn't spoiled.
tK5RefClubMansForm::~tK5RefClubMansForm() {
    if (TCustomIniFile* ini = AppIniFile())
        ini->WriteInteger(kMansSection, QStringLiteral("SplitterRight"), FShown ? PanelRight->width() : FPanelWidth);
    SaveOrgScriptsMenu(PMScripts, kMansSection);
}

int64_t tK5RefClubMansForm::CurrentMemberID() const { return CurrentRowID(Table(), "ID"); }

// Turns the filter panel into parts of the element's statement. Each macro is set on every call,
// empty when its filter is off, because one left over from the last load would go on filtering. A
// parameter is set just together with the condition that names it.
void tK5RefClubMansForm::PrepareFilterMacros() {
    Tk5RefForm::PrepareFilterMacros();
    TznRefElement* el = Element();
    TznRefElement* manager = GetElement(EditManager);
    const int64_t idManager = manager ? TznRefElement::IDToInt(manager->ID()) : 0;
    const QString managerText = EditManager->text().trimmed();
    el->SetParamMacro(QStringLiteral("ManagerFilter"),
                      idManager != 0 ? QStringLiteral("a.id_manager = :ID_MANAGER") : QString());
    if (idManager != 0) el->SetParam(QStringLiteral("ID_MANAGER"), Variant(idManager));
    // A chosen manager is matched by ID; typed text that led to no choice is matched by part of
    // the name. The two exclude each other, so at most one of the conditions is active.
    const bool byName = idManager == 0 && !managerText.isEmpty();
    el->SetParamMacro(QStringLiteral("ManagerNameFilter"),
                      byName ? QStringLiteral("exists(select id from orgs where id = a.id_manager and name containing "
                                              ":name_man)")
                             : QString());
    if (byName) el->SetParam(QStringLiteral("name_man"), Variant(managerText));
    const int card = EditFilterBarcode->currentIndex();
    el->SetParamMacro(QStringLiteral("HasBarCodeFilter"), card == 1   ? QStringLiteral("a.barcode is not null")
                                                          : card == 2 ? QStringLiteral("a.barcode is null")
                                                                      : QString());
    // Position 0 is "Все" and adds nothing. The others are shifted by one: "Есть согласие" at
    // position 2 asks for the value 1. Position 1 asks for 0, and the coalesce makes that include
    // members whose consent is null.
    const int consent = EditFilterPERCONAL_DATA_USE_ACCEPT->currentIndex();
    el->SetParamMacro(QStringLiteral("HasPERCONAL_DATA_USE_ACCEPTFilter"),
                      consent > 0 ? QStringLiteral(" coalesce(a.PERCONAL_DATA_USE_ACCEPT,0) = ") + QString::number(consent - 1)
                                  : QString());
    // Covers the four dates alike: an empty edit clears its macro, a filled one sets the condition
    // and a parameter cut to the whole day.
    auto date = [el](TEmptyDateEdit* E, const QString& Macro, const QString& Condition, const QString& Param) {
        el->SetParamMacro(Macro, E->IsEmpty() ? QString() : Condition);
        if (!E->IsEmpty()) el->SetParam(Param, DateParam(E));
    };
    date(EditMinDateCC, QStringLiteral("MinDateCC"), QStringLiteral("cast(regdt_created as date)>=:min_dt_cc"),
         QStringLiteral("min_dt_cc"));
    // The creation time is cast to a date, so the upper bound includes its whole day: a member
    // created at 14:20 on 5 March is found with the bound 5 March.
    date(EditMaxDateCC, QStringLiteral("maxDateCC"), QStringLiteral("cast(regdt_created as date)<=:max_dt_cc"),
         QStringLiteral("max_dt_cc"));
    // Birthdays are compared with their year, so the range picks by date of birth and not by the
    // day within a year.
    date(EditMinDateBirthday, QStringLiteral("MinDateBirthDay"), QStringLiteral("birthday>=:min_dt_birthday"),
         QStringLiteral("min_dt_birthday"));
    date(EditMaxDateBirthday, QStringLiteral("maxDateBirthDay"), QStringLiteral("birthday<=:max_dt_birthday"),
         QStringLiteral("max_dt_birthday"));
}

// Saves the filter as nine lines whose meaning lies in their position, read back by
// SetFilterString under the same numbers 0 to 8. A new filter has to be added at the end of both
// methods, or stored strings would be read into the wrong fields.
QString tK5RefClubMansForm::GetFilterString() {
    TznRefElement* manager = GetElement(EditManager);
    const QStringList lines{EditSubText->text(),
                            manager && TznRefElement::IDToInt(manager->ID()) != 0 ? manager->ID() : QString(),
                            EditManager->text(),
                            QString::number(EditFilterBarcode->currentIndex()),
                            DateLine(EditMinDateCC),
                            DateLine(EditMaxDateCC),
                            DateLine(EditMinDateBirthday),
                            DateLine(EditMaxDateBirthday),
                            QString::number(EditFilterPERCONAL_DATA_USE_ACCEPT->currentIndex())};
    QString s;
    for (const QString& l : lines) s += l + QStringLiteral("\r\n");
    return s;
}

// Restores what GetFilterString wrote. A line that is missing reads as empty text, so a shorter
// string is accepted and the filters it lacks are reset.
void tK5RefClubMansForm::SetFilterString(const QString& Value) {
    const QStringList l = Value.split(QStringLiteral("\r\n"));
    EditSubText->setText(l.value(0));
    TznRefElement* manager = GetElement(EditManager);
    const QString id = l.value(1).trimmed();
    if (manager) manager->SetID(TznRefElement::IDToInt(id) != 0 ? id : QString());
    // The typed text is restored just when no manager was set by ID; writing it over a chosen
    // manager would disturb the box.
    if (!manager || TznRefElement::IDToInt(manager->ID()) == 0) EditManager->setText(l.value(2));
    const int card = int(StrToInt64Protected(l.value(3).trimmed(), 0));
    // A position outside the list leaves the box as it was and gives a warning; text that isn't a
    // number counts as 0, "Все".
    if (card >= 0 && card < EditFilterBarcode->count()) EditFilterBarcode->setCurrentIndex(card);
    else CreateHintW(QStringLiteral("Неверный вариант фильтра по картам: ") + QString::number(EditFilterBarcode->currentIndex()));
    ReadDateLine(EditMinDateCC, l.value(4));
    ReadDateLine(EditMaxDateCC, l.value(5));
    ReadDateLine(EditMinDateBirthday, l.value(6));
    ReadDateLine(EditMaxDateBirthday, l.value(7));
    const QString consent = l.value(8).trimmed();
    // An empty or absent ninth line means no filter and gives no warning. A wrong number does
    // warn, and it also resets the box to "Все", unlike the card filter above.
    if (consent.isEmpty()) {
        EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(0);
    } else {
        bool ok = false;
        const int i = consent.toInt(&ok);
        if (ok && i >= 0 && i < EditFilterPERCONAL_DATA_USE_ACCEPT->count()) {
            EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(i);
        } else {
            CreateHintW(QStringLiteral("Неверный номер варианта: ") + consent,
                        QStringLiteral("Не могу установить значение фильтра по перональным данным"));
            EditFilterPERCONAL_DATA_USE_ACCEPT->setCurrentIndex(0);
        }
    }
}

// Flag columns are found by name and not from a list, so a new IS_ field of the query is shown as
// V without a change here. ISDISABLED has no underscore after IS and is therefore named
// separately.
void tK5RefClubMansForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    for (int i = 0; i < DataSet.FieldCount(); ++i) {
        TField* f = DataSet.Fields(i);
        const QString n = f->FieldName().toUpper();
        if (n.startsWith(QLatin1String("IS_")) || n == QLatin1String("ISDISABLED")) ShowFlagAsV(f);
    }
    ShowPhoto();
}

void tK5RefClubMansForm::TableAfterScroll(TDataSet& DataSet) {
    Tk5RefForm::TableAfterScroll(DataSet);
    // While the controls are disabled the code may be walking through many rows, and decoding a
    // photo for each of them would be slow for nothing.
    if (!DataSet.ControlsDisabled()) ShowPhoto();
}

void tK5RefClubMansForm::SetPhotoCaption(const QString& Text) {
    LabImageCaption->setText(Text);
    LabImageCaption->setToolTip(Text);
    // The caption lies over the photo's area, so it is hidden when there is nothing to say.
    LabImageCaption->setVisible(!Text.isEmpty());
}

// Shows the photo of the current row. The old picture is dropped first, so neither an early return
// nor an error can leave another member's face beside this row.
void tK5RefClubMansForm::ShowPhoto() {
    FPhoto = QImage();
    DBImage->setPixmap(QPixmap());
    TClientDataSet* t = Table();
    TField* image = t && t->Active() && !t->IsEmpty() ? t->FindField(QStringLiteral("IMAGE")) : nullptr;
    if (!image || image->IsNull()) {
        SetPhotoCaption(kNoPhotoShown);
        return;
    }
    try {
        TPicture pic;
        // The file name and the packing type are optional in the result: without them the loader
        // gets an empty suffix and type 0.
        TField* file = t->FindField(QStringLiteral("IMAGE_FILENAME"));
        TField* packed = t->FindField(QStringLiteral("IMAGE_PACKED_TYPE"));
        LoadImageFromField(pic, image, file ? QFileInfo(file->AsString()).suffix() : QString(),
                           TPackType(packed ? packed->AsInteger() : 0), LoadPicturesViaFile());
        if (pic.Image.isNull()) throw EInvalidGraphic(QStringLiteral("Картинка не может быть показана"));
        FPhoto = pic.Image;
        SetPhotoCaption(QString());
        // Placing the widgets is also what scales FPhoto and puts it on the label, so this call is
        // what makes the picture appear.
        PanelRightResize();
    } catch (const Exception& e) {
        SetPhotoCaption(QStringLiteral("Фото не загружено! Ошибка: ") + e.Message());
    }
}

// Lays out a square as wide as the panel less 6 pixels. With a panel 206 wide the frame is 200 by
// 200 and the photo label 198 by 198, one pixel inside it. Height isn't considered, so a wide
// panel gives a tall square.
void tK5RefClubMansForm::PanelRightResize() {
    const int side = qMax(0, PanelRight->contentsRect().width() - 6);
    BevelImage->setGeometry(2, 1, side, side);
    DBImage->setGeometry(3, 2, qMax(0, side - 2), qMax(0, side - 2));
    LabImageCaption->setGeometry(4, 1, qMax(0, side - 4), side);
    // Scaled anew from the full image each time, so repeated resizing doesn't blur it. The test on
    // the side keeps the target size above zero in a very narrow panel.
    if (!FPhoto.isNull() && side > 2)
        DBImage->setPixmap(QPixmap::fromImage(
            FPhoto.scaled(side - 2, side - 2, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void tK5RefClubMansForm::showEvent(QShowEvent* Event) {
    Tk5RefForm::showEvent(Event);
    // Later shows must not undo a width the user has set by dragging.
    if (FShown) return;
    FShown = true;
    // The panel takes its kept width once the window has its own.
    const int total = qMax(SplitterRight->width(), FPanelWidth + 200);
    SplitterRight->setSizes({total - FPanelWidth, FPanelWidth});
}

// Reacts to the resize but doesn't consume it; the base decides about the event as usual.
bool tK5RefClubMansForm::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == PanelRight && Event->type() == QEvent::Resize) PanelRightResize();
    return Tk5RefForm::eventFilter(Watched, Event);
}

// The result says whether the code was dealt with, not whether the row was found. A known member
// missing from the list, perhaps because of the filters, still gives true with a warning; just a
// code that belongs to no member gives false and goes on to other receivers.
bool tK5RefClubMansForm::ScannerCode(const QString& Code) {
    if (Code.isEmpty()) return true;
    TDM* dm = DM();
    const TidTypeRec rec = dm ? TDMLookups(dm).GetIDByBarcode(Code, idtOrg) : TidTypeRec{};
    if (rec.IDType != idtOrg || rec.ID == 0) {
        CreateHintW(QStringLiteral("Штрихкод ") + Code + QStringLiteral(" не опознался в справочнике клиентов"));
        return false;
    }
    TClientDataSet* t = Table();
    if (t && t->Active() && t->Locate(QStringLiteral("ID"), Variant(rec.ID))) {
        CreateHintC(QStringLiteral("Найден: ") + t->FieldByName(QStringLiteral("NAME"))->AsString());
    } else {
        CreateHintW(QStringLiteral("Не найдено клиента с ID = ") + QString::number(rec.ID));
    }
    return true;
}

// ---- the side buttons

namespace {
// May return nullptr, which the callers test before they touch the window.
template <class W>
W* NewChild() {
    return ShowChildForm<W>();
}

// Quietly does nothing for a box that has no element attached.
void SetOrgBox(TznComboEdit* Edit, int64_t ID) {
    if (TznRefElement* r = GetElement(Edit)) r->SetIDInt(ID);
}

// A new journal of class W with its client filter on the member, fully loaded,
// over every date: the member's whole history, not the journal's own period
// (from today), which would hide his contracts and services.
template <class W>
void OpenFilteredByOrg(int64_t ID) {
    auto* w = NewChild<W>();
    if (!w) return;
    SetOrgBox(w->EditOrg, ID);
    // Both dates are emptied before Open, since the load takes its filters from the boxes as they
    // stand.
    w->EditMindate->SetValue(0);
    w->EditMaxDate->SetValue(0);
    w->Open(0, true);
}
}  // namespace

// Does the same as OpenFilteredByOrg, but this journal has its own method for the client and a
// status box that must be put back to its first item.
void tK5RefClubMansForm::BtnContactsClick() {
    const int64_t id = CurrentMemberID();
    auto* w = NewChild<TContactsForm>();
    if (!w) return;
    w->SetOrgFilter(id);
    w->EditStatus->setCurrentIndex(0);
    w->EditMindate->SetValue(0);
    w->EditMaxDate->SetValue(0);
    w->Open(0, true);
}

void tK5RefClubMansForm::BtnContractsClick() { OpenFilteredByOrg<TContractsOutForm>(CurrentMemberID()); }
void tK5RefClubMansForm::BtnServiceJobsClick() { OpenFilteredByOrg<TServiceJobJournalForm>(CurrentMemberID()); }

// Leaves the journal's dates alone, unlike the buttons above, and without a current member leaves
// the client box untouched too.
void tK5RefClubMansForm::BtnVisitJournalClick() {
    const int64_t id = CurrentMemberID();
    auto* w = NewChild<TVisitJournalForm>();
    if (!w) return;
    if (id != 0) SetOrgBox(w->EditOrg, id);
    w->Open(0, 0);
}

namespace {
// The current member for a money command: 0 (after the warning) without the
// right or on an empty list.
int64_t MemberForMoney(const QString& Right, int64_t ID) {
    // The right is tested again here, so the command is refused even if it is reached by some way
    // other than the disabled button.
    if (!CheckAccessRight(Right)) {
        FBUserProgram().ShowWarning();
        return 0;
    }
    if (ID == 0) CreateHintW(QStringLiteral("Таблица пуста"));
    return ID;
}
}  // namespace

void tK5RefClubMansForm::BtnCardClick() {
    const int64_t id = MemberForMoney(QStringLiteral("MONEYS:CARD"), CurrentMemberID());
    if (id == 0) return;
    auto* w = NewChild<TMoneyOrgCardForm>();
    if (!w) return;
    // The counterparty is set before Open, which loads the card for it.
    w->SetOrgID(id);
    w->show();
    w->Open(0, -1, false);
}

void tK5RefClubMansForm::BtnPayDocClick() {
    const int64_t id = MemberForMoney(QStringLiteral("MONEYS:PAY"), CurrentMemberID());
    // The zeros open a payment with no contract joined and no sum filled in, leaving just the
    // member preset.
    if (id != 0) EditInPay(this, id, 0, 0, 0, Currency());
}

namespace {
const QString kAnketaNotSet = QStringLiteral("Необходимо указать имя скрипта или печатной формы в настройках программы");
}

// The flag is the sole difference between the two commands: false runs the questionnaire, true
// opens it for editing.
void tK5RefClubMansForm::BtnAnketaClick() { RunOrgQuestionnaire(this, CurrentMemberID(), false, kAnketaNotSet); }
void tK5RefClubMansForm::NEditAnketaClick() { RunOrgQuestionnaire(this, CurrentMemberID(), true, kAnketaNotSet); }
void tK5RefClubMansForm::RunScriptItem(QAction* Item) { RunOrgScriptItem(Item, CurrentMemberID()); }

// ---- registration

void RegisterClubRefForms() {
    // The text is the key under which the window is later found, and the factory creates it just
    // when needed. Spelling and case must match those used by callers; note the capital K in
    // tK5RefClubMansForm.
    RegisterProjectForm(QStringLiteral("tk5RefManagersForm"), [](QObject* o) -> QObject* { return new tk5RefManagersForm(o); });
    RegisterProjectForm(QStringLiteral("tk5RefPerformersForm"),
                        [](QObject* o) -> QObject* { return new tk5RefPerformersForm(o); });
    RegisterProjectForm(QStringLiteral("tk5RefRanksForm"), [](QObject* o) -> QObject* { return new tk5RefRanksForm(o); });
    RegisterProjectForm(QStringLiteral("tk5RefContactTypesForm"),
                        [](QObject* o) -> QObject* { return new tk5RefContactTypesForm(o); });
    RegisterProjectForm(QStringLiteral("tK5RefClubMansForm"), [](QObject* o) -> QObject* { return new tK5RefClubMansForm(o); });
    // The member card has a class of its own, while the four cards below need no code and are
    // described by their fields alone.
    RegisterEditFormClass<TEditClubmansForm>(QStringLiteral("TEditClubmansForm"));

    auto F = [](const char* col, const char* cap, TRefFieldKind kind = rfText) {
        return RefField(QString::fromUtf8(col), QString::fromUtf8(cap), kind);
    };
    // Shared definitions, so the cards show these fields alike. Ranks and contact types take the
    // active flag but not its date.
    const TRefFieldDef active = F("ISDISABLED", "", rfActive);
    const TRefFieldDef date =
        F("DATE_DISABLED", "", rfDate).WithHint(QStringLiteral("Дата активации/дезактивации"));
    const TRefFieldDef id = F("ID", "ID", rfID).Locked();
    RegisterRefEditForm(QStringLiteral("TEditManagersForm"), QStringLiteral("Менеджер"), QStringLiteral("ORGS"),
                        {F("NAME", "ФИО:"), active, date, id});
    // Performers add a rank, chosen from the ranks directory, and the curator flag that the list
    // shows as V.
    RegisterRefEditForm(QStringLiteral("TEditPerformersForm"), QStringLiteral("Исполнитель"), QStringLiteral("ORGS"),
                        {F("NAME", "ФИО:"), active, date,
                         F("ID_RANKS", "разряд", rfRef).Ref(&tk5RefElementRanks::staticMetaObject),
                         F("IS_CURATOR", "Куратор", rfCheck), id});
    RegisterRefEditForm(QStringLiteral("TEditRanksForm"), QStringLiteral("Разряд"), QStringLiteral("RANKS"),
                        {F("NAME", "Название:"), F("RANK_ORDER", "позиция в списке", rfDigits), active, id});
    RegisterRefEditForm(QStringLiteral("TEditContactTypesForm"), QStringLiteral("Тип контактов"),
                        QStringLiteral("CONTACT_TYPES"), {F("NAME", "ФИО:"), active, id});
}
