#pragma once
// "Поиск в списке клиентов": the search window over the club members'
// directory, by the name (from its start or anywhere in it, F12 switches)
// and by a phone whose "+", "-" and blanks do not count.
#include "refbooks/gui/RefSearchForms.h"

class TFbTransaction;

class TAdvFindClubManForm : public TAdvFindForm {
    Q_OBJECT
public:
    explicit TAdvFindClubManForm(QWidget* Parent = nullptr);
    ~TAdvFindClubManForm() override;
    static QString PhoneHistoryFile();
    QStringList PhoneHistory() const { return FPhones; }

    QComboBox* EditTelephone;

protected:
    bool NothingToSearch() override;
    TSearchQuery SearchQuery(const QString& Table, const QString& Text, bool Containing) override;
    TClientDataSet* ReadResult(const TSearchQuery& Query) override;
    void ShowResultFields(TClientDataSet* Result) override;
    void RememberSearch(const QString& Text) override;

private:
    std::unique_ptr<TFbTransaction> FTransaction;
    QStringList FPhones;
};

// The one search window, created on first use (owned by the application).
TAdvFindClubManForm* ShowAdvFindClubMan();
TAdvFindClubManForm* AdvFindClubManForm();

// The pattern of the containing search: the text in upper case, each blank a
// "%", with "%" at both ends ("иван петр" -> "%ИВАН%ПЕТР%").
QString ClubManNamePattern(const QString& Text);
// A phone as it is compared: without "+", "-" and blanks.
QString ClubManPhoneDigits(const QString& Phone);
