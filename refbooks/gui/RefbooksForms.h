#pragma once
// The windows of the small directories and their registration: countries,
// cities, banks, organisation groups, curators, certification bodies,
// goods-group categories, currencies with rates, goods exclusions and
// enumerations.
#include "refbooks/gui/RefForm.h"

class QCheckBox;
class QLineEdit;

// A directory window that names only its element class.
#define ORV_REF_FORM(Cls)                                  \
    class Cls : public Tk5RefForm {                        \
        Q_OBJECT                                           \
    public:                                                \
        explicit Cls(QObject* Owner = nullptr);            \
                                                           \
    protected:                                             \
        const QMetaObject* GetElementClass() override;     \
    };

ORV_REF_FORM(tk5RefCountriesForm)
ORV_REF_FORM(tk5RefCitiesForm)
ORV_REF_FORM(tK5RefOrgGroupsForm)
ORV_REF_FORM(tk5RefCuratorsForm)
ORV_REF_FORM(tK5RefSertifForm)
ORV_REF_FORM(TK5RefGoodsGroupsCatForm)
ORV_REF_FORM(TEnumsForm)

class tK5RefBanksForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit tK5RefBanksForm(QObject* Owner = nullptr);
    QString GetFilterString() override;
    void SetFilterString(const QString& Value) override;
    QLineEdit *EditBIK, *EditCorr;
    QCheckBox *CheckBIKLike, *CheckCorrLike;

protected:
    const QMetaObject* GetElementClass() override;
    void PrepareFilterMacros() override;
    void closeEvent(QCloseEvent* e) override;
};

class TK5RefValutesForm : public Tk5RefForm {
    Q_OBJECT
public:
    explicit TK5RefValutesForm(QObject* Owner = nullptr);
    void DoAdd() override;
    void DoUpdate() override;
    void DoDelete() override;

protected:
    const QMetaObject* GetElementClass() override;
};

void RegisterRefbooksForms();
