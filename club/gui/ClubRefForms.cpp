#include "club/gui/ClubRefForms.h"

#include "club/ClubRefElements.h"
#include "club/gui/AdvFindClubManForm.h"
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
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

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
    SetColumns({{"NAME", "Наименование"}, {"ID", "ID"}, {"DATE_DISABLED", "Дата активации/ дезактивации"}});
    FormCreate();
    GuardEditActions(this, CheckAccessRight(QStringLiteral("REF:MANAGERS:EDIT")));
}

tk5RefPerformersForm::tk5RefPerformersForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Исполнители"));
    SetColumns({{"NAME", "Наименование"},
                {"ID", "ID"},
                {"DATE_DISABLED", "Дата активации/ дезактивации"},
                {"NAME_RANK", "Классность/Разряд"},
                {"IS_CURATOR", "Куратор"}});
    FormCreate();
    GuardEditActions(this, CheckAccessRight(QStringLiteral("REF:PERFORMERS:EDIT")));
}

void tk5RefPerformersForm::TableAfterOpen(TDataSet& DataSet) {
    Tk5RefForm::TableAfterOpen(DataSet);
    if (TField* f = DataSet.FindField(QStringLiteral("IS_CURATOR"))) {
        f->DisplayFormat = QStringLiteral("V;; ;");
    }
}

tk5RefRanksForm::tk5RefRanksForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Разряды"));
    SetColumns({{"NAME", "Наименование"}, {"RANK_ORDER", "Позиция"}});
    FormCreate();
    GuardEditActions(this, CheckAccessRight(QStringLiteral("REF:RANKS:EDIT")));
}

tk5RefContactTypesForm::tk5RefContactTypesForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Типы контактов"));
    SetColumns({{"NAME", "Наименование"}, {"ID", "ID"}});
    FormCreate();
    GuardEditActions(this, CheckAccessRight(QStringLiteral("REF:CONTACTTYPES:EDIT")));
}

tK5RefClubMansForm::tK5RefClubMansForm(QObject* Owner) : Tk5RefForm(Owner) {
    setWindowTitle(QStringLiteral("Клиенты клуба"));
    SetColumns({{"NAME", "Наименование (ФИО)"},
                {"BARCODE", "Номер карты"},
                {"TELEPHONE_MOBILE", "Телефон мобильный"},
                {"BIRTHDAY", "День рождения"},
                {"NAME_MANAGER", "Менеджер"},
                {"NAME_CURATOR", "Куратор"},
                {"TYPE_ORG_TEXT", "Тип членства"},
                {"ID", "ID"}});
    FormCreate();
    GuardEditActions(this, CheckAccessRight(QStringLiteral("REF:CLUBMANS:EDIT")));
    // "Поиск" (F3): the members' own search window, by name and phone.
    disconnect(ActionAdvSearch, &QAction::triggered, nullptr, nullptr);
    connect(ActionAdvSearch, &QAction::triggered, this, [] { ShowAdvFindClubMan(); });
}

// ---- the member card

namespace {
const QString kNoPhoto = QStringLiteral("Фото не загружено");
const QString kNameHint = QStringLiteral("1) Фамилия 2) Имя 3) Отчество через пробел");
const char* const kTrimmed[] = {"COMMENTS", "ADDRESS", "INN", "EMAIL", "TELEPHONE", "TELEPHONE_MOBILE",
                                "TELEPHONE_HOME", "SKYPE", "ICQ", "PLACE_WORK"};

QList<TRefFieldDef> ClubManFields() {
    auto F = [](const char* col, const char* cap, TRefFieldKind kind = rfText) {
        return RefField(QString::fromUtf8(col), QString::fromUtf8(cap), kind);
    };
    const QString main = QStringLiteral("Основное"), contacts = QStringLiteral("Контакты");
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

QToolButton* SmallButton(QWidget* Parent, const QString& Name, const QString& Text, const QString& Hint) {
    auto* b = new QToolButton(Parent);
    b->setObjectName(Name);
    b->setText(Text);
    b->setToolTip(Hint);
    return b;
}

Variant TrimmedOrNull(const QString& Text) {
    const QString t = Text.trimmed();
    return t.isEmpty() ? Variant::Null() : Variant(t);
}

bool LoadPicturesViaFile() {
    TDM* dm = DM();
    return dm && dm->Ini() && dm->Ini()->LoadPictureType() == 0;
}
}  // namespace

TEditClubmansForm::TEditClubmansForm(QWidget* Parent)
    : TRefEditForm(Parent, QStringLiteral("TEditClubmansForm"), QStringLiteral("Член клуба:"), QStringLiteral("ORGS"),
                   ClubManFields()) {
    ChooseOpenFile = [](QWidget* w, const QString& folder) {
        return QFileDialog::getOpenFileName(w, QStringLiteral("Выберите файл с фотографией:"), folder,
                                            QStringLiteral("Картинки (*.jpg *.jpeg *.png *.bmp *.gif *.tif *.tiff);;*.*"));
    };
    ChooseSaveFile = [](QWidget* w, const QString& proposed) {
        return QFileDialog::getSaveFileName(w, QStringLiteral("Сохранить картинку в файле"), proposed);
    };
    Confirm = [](const QString& text) { return GetConfirm(text); };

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
        c->setEditable(true);
        c->setObjectName(QString::fromLatin1(name));
        c->addItems(GetDMInterface() && DM() ? DM()->Enums().GetEnumArr(enumName) : QStringList());
        c->setCurrentIndex(-1);
        auto* b = SmallButton(this, QString::fromLatin1(buttonName), QStringLiteral("+"),
                              QStringLiteral("Сохранить вариант в списке"));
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
    EditPlaceWork = Line("PLACE_WORK");

    // The photo with its tool bar, beside the pages.
    auto* photo = new QWidget(this);
    photo->setObjectName(QStringLiteral("BevelImage"));
    auto* pv = new QVBoxLayout(photo);
    pv->addWidget(new QLabel(QStringLiteral("фото"), photo));
    EditImage = new QLabel(photo);
    EditImage->setObjectName(QStringLiteral("EditImage"));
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
    OkButton()->setEnabled(CheckAccessRight(QStringLiteral("REF:ORGS:EDIT")));
    setMinimumWidth(760);
}

TEditClubmansForm::~TEditClubmansForm() {
    if (!FOpenFolder.isEmpty())
        if (TAppIniFile* ini = AppIniFile())
            ini->WriteString(objectName(), QStringLiteral("OpenPictureDialog"), FOpenFolder);
}

QLineEdit* TEditClubmansForm::Line(const char* Column) const {
    return qobject_cast<QLineEdit*>(Control(QString::fromLatin1(Column)));
}

void TEditClubmansForm::SetCaption(const QString& Text) {
    LabImageCaption->setText(Text);
    LabImageCaption->setToolTip(Text);
}

void TEditClubmansForm::ShowPicture() {
    if (FPicture.Image.isNull()) {
        EditImage->setPixmap(QPixmap());
        return;
    }
    EditImage->setPixmap(QPixmap::fromImage(
        FPicture.Image.scaled(EditImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TEditClubmansForm::ReadPhoto(int64_t OrgID) {
    std::unique_ptr<TClientDataSet> ds(TznRefElement::DMI()->ReadQuery(
        QStringLiteral("select * from orgs_images where id_orgs=:id"), {Variant(OrgID)}));
    if (!ds || ds->RecordCount() == 0) return;
    ds->First();
    while (!ds->Eof() && ds->FieldByName(QStringLiteral("IS_MAIN"))->AsInteger() == 0) ds->Next();
    if (ds->Eof()) ds->First();
    FIDImage = ds->FieldByName(QStringLiteral("ID"))->AsLargeInt();
    FFilenameImage = ds->FieldByName(QStringLiteral("FILENAME"))->AsString();
    TField* image = ds->FieldByName(QStringLiteral("IMAGE"));
    if (image->IsNull()) return;
    try {
        TPicture pic;
        LoadImageFromField(pic, image, QFileInfo(FFilenameImage).suffix(),
                           TPackType(ds->FieldByName(QStringLiteral("PACKED_TYPE"))->AsInteger()),
                           LoadPicturesViaFile());
        if (pic.Image.isNull()) throw Exception(QStringLiteral("Картинка не может быть показана"));
        FPicture = pic;
        ShowPicture();
        SetCaption(QString());
    } catch (const Exception&) {
        SetCaption(kNoPhoto);
    }
}

void TEditClubmansForm::GetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::GetValues(El, IsInserting, Detail);
    auto* sex = qobject_cast<QComboBox*>(Control(QStringLiteral("SEX")));
    if (sex->currentIndex() < 0) sex->setCurrentIndex(0);
    auto* consent = qobject_cast<QComboBox*>(Control(QStringLiteral("PERCONAL_DATA_USE_ACCEPT")));
    if (consent->currentIndex() < 0) consent->setCurrentIndex(0);
    if (El->AsDouble(QStringLiteral("COMMON_DISCOUNT")) == 0) Line("COMMON_DISCOUNT")->clear();
    const int64_t id = El->IDToInt(El->AsString(QStringLiteral("ID")));
    if (id != 0) ReadPhoto(id);
    EditTypeOrgText->setEditText(El->AsString(QStringLiteral("TYPE_ORG_TEXT")));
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
    const bool phones = CheckAccessRight(QStringLiteral("REF:ORGS:EDIT:TELEPHONE"));
    for (const char* c : {"TELEPHONE", "TELEPHONE_HOME", "TELEPHONE_MOBILE"}) Line(c)->setEnabled(phones);
}

void TEditClubmansForm::SetValues(TznRefElement* El, bool IsInserting, bool Detail) {
    TRefEditForm::SetValues(El, IsInserting, Detail);
    if (Line("NAME")->text().isEmpty())
        El->SetValue(QStringLiteral("NAME"), Variant(ClubManComposedName(Line("LASTNAME")->text(),
                                                                         Line("FIRSTNAME")->text(),
                                                                         Line("MIDDLENAME")->text())));
    for (const char* c : kTrimmed) {
        const QWidget* w = Control(QString::fromLatin1(c));
        const QString t = qobject_cast<const QLineEdit*>(w) ? qobject_cast<const QLineEdit*>(w)->text()
                                                            : qobject_cast<const QPlainTextEdit*>(w)->toPlainText();
        El->SetValue(QString::fromLatin1(c), TrimmedOrNull(t));
    }
    El->SetValue(QStringLiteral("TYPE_ORG_TEXT"), TrimmedOrNull(EditTypeOrgText->currentText()));
    El->SetValue(QStringLiteral("POSITION_WORK"), TrimmedOrNull(EditPositionWork->currentText()));
    El->SetValue(QStringLiteral("SOURCE_INFO"), TrimmedOrNull(EditSourceInfo->currentText()));
    El->SetValue(QStringLiteral("IS_OUT_ORGS"), Variant(1));
    const int sex = qobject_cast<QComboBox*>(Control(QStringLiteral("SEX")))->currentIndex();
    El->SetValue(QStringLiteral("SEX"), sex <= 0 ? Variant::Null() : Variant(sex));
    const double discount = StrToFloatProtected(Line("COMMON_DISCOUNT")->text(), 0);
    El->SetValue(QStringLiteral("COMMON_DISCOUNT"), discount == 0 ? Variant::Null() : Variant(discount));
    if (FPicture.IsEmpty()) {
        El->SetValue(QStringLiteral("IMAGE"), Variant::Null());
    } else {
        QByteArray bytes = FPictureBytes;
        if (bytes.isEmpty()) {
            QBuffer b(&bytes);
            b.open(QIODevice::WriteOnly);
            FPicture.Image.save(&b, "PNG");
        }
        El->SetValue(QStringLiteral("IMAGE"), Variant(bytes));
    }
    El->SetValue(QStringLiteral("IMAGE_CHANGED"), Variant(FImageChanged ? 1 : 0));
    El->SetValue(QStringLiteral("ID_IMAGE"), Variant(FIDImage));
    El->SetValue(QStringLiteral("FILENAME_IMAGE"), TrimmedOrNull(QFileInfo(FFilenameImage).fileName()));
}

void TEditClubmansForm::accept() {
    if (TznRefElement::IDToInt(Line("ID")->text()) != 0) {
        TRefEditForm::accept();
        return;
    }
    QString name = Line("NAME")->text();
    if (name.isEmpty()) name = Line("LASTNAME")->text() + u' ' + Line("FIRSTNAME")->text();
    const int64_t n = ClubMansWithSameName(name);
    if (n <= 0 || Confirm(QStringLiteral("Найдены клиенты с совпадающим с ФИО (") + QString::number(n) +
                          QStringLiteral(").\rПродолжить?")) == 1)
        TRefEditForm::accept();
}

void TEditClubmansForm::LoadPictureFile() {
    const QString file = ChooseOpenFile ? ChooseOpenFile(this, FOpenFolder) : QString();
    if (file.isEmpty()) return;
    FFilenameImage = file;
    FOpenFolder = QFileInfo(file).absolutePath() + u'/';
    try {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly)) throw EFOpenError(QStringLiteral("Не могу открыть файл ") + file);
        const QByteArray bytes = f.readAll();
        TPicture pic;
        LoadPictureFromStream(pic, bytes, QFileInfo(file).suffix());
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

void TEditClubmansForm::ClearPicture() {
    FPicture.Clear();
    FPictureBytes.clear();
    ShowPicture();
    SetCaption(kNoPhoto);
    FImageChanged = true;
}

void TEditClubmansForm::SavePictureFile() {
    if (FPicture.IsEmpty()) return;
    QString file = ChooseSaveFile ? ChooseSaveFile(this, FFilenameImage) : QString();
    if (file.isEmpty()) return;
    const QString ext = QFileInfo(FFilenameImage).suffix();
    if (QFileInfo(file).suffix().isEmpty() && !ext.isEmpty()) file += u'.' + ext;
    try {
        if (!FPictureBytes.isEmpty()) {
            QFile f(file);
            if (!f.open(QIODevice::WriteOnly) || f.write(FPictureBytes) != FPictureBytes.size())
                throw EFCreateError(QStringLiteral("Не могу записать файл ") + file);
        } else if (!FPicture.Image.save(file)) {
            throw EFCreateError(QStringLiteral("Не могу записать файл ") + file);
        }
    } catch (const Exception& e) {
        CreateHintE(e.Message(), QStringLiteral("Сохранить картинку в файле"));
    }
}

void TEditClubmansForm::ComposeName() {
    Line("NAME")->setText(
        ClubManComposedName(Line("LASTNAME")->text(), Line("FIRSTNAME")->text(), Line("MIDDLENAME")->text(), false));
}

void TEditClubmansForm::SaveListVariant(QComboBox* List, const QString& EnumName) {
    const QString v = List->currentText().trimmed();
    if (v.isEmpty()) return;
    DM()->Enums().AddEnum(EnumName, v);
    if (List->findText(v, Qt::MatchFixedString) < 0) List->addItem(v);
    CreateHintC(QStringLiteral("Cохранено"), QStringLiteral(" "));
}

// ---- registration

void RegisterClubRefForms() {
    RegisterProjectForm(QStringLiteral("tk5RefManagersForm"), [](QObject* o) -> QObject* { return new tk5RefManagersForm(o); });
    RegisterProjectForm(QStringLiteral("tk5RefPerformersForm"),
                        [](QObject* o) -> QObject* { return new tk5RefPerformersForm(o); });
    RegisterProjectForm(QStringLiteral("tk5RefRanksForm"), [](QObject* o) -> QObject* { return new tk5RefRanksForm(o); });
    RegisterProjectForm(QStringLiteral("tk5RefContactTypesForm"),
                        [](QObject* o) -> QObject* { return new tk5RefContactTypesForm(o); });
    RegisterProjectForm(QStringLiteral("tK5RefClubMansForm"), [](QObject* o) -> QObject* { return new tK5RefClubMansForm(o); });
    RegisterEditFormClass<TEditClubmansForm>(QStringLiteral("TEditClubmansForm"));

    auto F = [](const char* col, const char* cap, TRefFieldKind kind = rfText) {
        return RefField(QString::fromUtf8(col), QString::fromUtf8(cap), kind);
    };
    const TRefFieldDef active = F("ISDISABLED", "", rfActive);
    const TRefFieldDef date =
        F("DATE_DISABLED", "", rfDate).WithHint(QStringLiteral("Дата активации/дезактивации"));
    const TRefFieldDef id = F("ID", "ID", rfID).Locked();
    RegisterRefEditForm(QStringLiteral("TEditManagersForm"), QStringLiteral("Менеджер"), QStringLiteral("ORGS"),
                        {F("NAME", "ФИО:"), active, date, id});
    RegisterRefEditForm(QStringLiteral("TEditPerformersForm"), QStringLiteral("Исполнитель"), QStringLiteral("ORGS"),
                        {F("NAME", "ФИО:"), active, date,
                         F("ID_RANKS", "разряд", rfRef).Ref(&tk5RefElementRanks::staticMetaObject),
                         F("IS_CURATOR", "Куратор", rfCheck), id});
    RegisterRefEditForm(QStringLiteral("TEditRanksForm"), QStringLiteral("Разряд"), QStringLiteral("RANKS"),
                        {F("NAME", "Название:"), F("RANK_ORDER", "позиция в списке", rfDigits), active, id});
    RegisterRefEditForm(QStringLiteral("TEditContactTypesForm"), QStringLiteral("Тип контактов"),
                        QStringLiteral("CONTACT_TYPES"), {F("NAME", "ФИО:"), active, id});
}
