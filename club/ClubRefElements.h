// The club's people and their small directories: managers, performers (with
// their rank and curator flag), ranks of performers and kinds of contacts;
// and the club members themselves with their extra values and photo.
// Managers, performers, curators and members are all rows of ORGS told
// apart by their flags; one row may carry several.
#pragma once
#include "refbooks/RefElement.h"

class tk5RefElementManagers : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementManagers(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("ORGS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:MANAGERS:EDIT"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditManagersForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefManagersForm"); }
    void OnSetValues(QObject* Form, bool IsInserting) override;
};

class tk5RefElementPerformers : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementPerformers(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("ORGS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:PERFORMERS:EDIT"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditPerformersForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefPerformersForm"); }
    void OnSetValues(QObject* Form, bool IsInserting) override;
};

class tk5RefElementRanks : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementRanks(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("RANKS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:RANKS:EDIT"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditRanksForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefRanksForm"); }
    void OnSetValues(QObject* Form, bool IsInserting) override;
};

class tk5RefElementContactTypes : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementContactTypes(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("CONTACT_TYPES"); }
    QString EditRightKey() const override { return QStringLiteral("REF:CONTACTTYPES:EDIT"); }
    QString GetEditFormClass() override { return QStringLiteral("TEditContactTypesForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tk5RefContactTypesForm"); }
};

// The club members. Besides the columns of ORGS the card hands over values
// that only the after-update step stores: PLACE_WORK, POSITION_WORK and
// SOURCE_INFO (orgs_adv), and the photo: IMAGE (the picture file's bytes or
// null), IMAGE_CHANGED, ID_IMAGE (the photo row the card showed, 0 when
// none) and FILENAME_IMAGE. The member's row, its extra values and its photo
// are saved in one transaction; the photo's bytes are dropped afterwards,
// whether the save succeeded or not.
class tk5RefElementClubMans : public TznRefElement {
    Q_OBJECT
public:
    Q_INVOKABLE explicit tk5RefElementClubMans(QObject* Owner = nullptr);
    void InitDefaultSelectFilterActions() override;
    QString TableName() const override { return QStringLiteral("ORGS"); }
    QString EditRightKey() const override { return QStringLiteral("REF:CLUBMANS:EDIT"); }
    QString DeleteRightKey() const override { return QStringLiteral("REF:CLUBMANS:DELETE"); }
    QString CardRightKey() const override { return QStringLiteral("REF:ORGS:CARD"); }
    QString SQLText() override;
    QString GetEditFormClass() override { return QStringLiteral("TEditClubmansForm"); }
    QString GetSelectFormClass() override { return QStringLiteral("tK5RefClubMansForm"); }
    QStringList GetOrderFieldArr() override;
    // Refuses the card without "REF:ORGS:CARD" and "REF:ORGS:EDIT".
    void OnGetValues(QObject* Form, bool IsInserting) override;
    void OnAfterUpdate() override;
    bool SaveInOneTransaction() const override { return true; }
};

// A number typed or stored: Null when empty or 0.
Variant ClubNumberOrNull(const Variant& V);

// The names of the member's extra values in orgs_adv.
const QStringList& ClubManAdvNames();
// A member's name from its parts: surname, first name and patronymic joined
// by blanks with every run of whitespace made one blank; "?" when none.
QString ClubManComposedName(const QString& LastName, const QString& FirstName, const QString& MiddleName,
                            bool QuestionWhenEmpty = true);
// How many members' normalized names equal the normalized form of Name.
int64_t ClubMansWithSameName(const QString& Name);

// The access-right keys of the club's directories, with their captions.
void RegisterClubRefRights();

// Every element class of this file, for lookups by class name.
const QList<const QMetaObject*>& ClubRefElementClasses();
