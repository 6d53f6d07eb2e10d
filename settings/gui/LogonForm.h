#pragma once
// The log-on dialog "Вход в систему": the user chooses server and database
// and logs on as one of the program's users. The checks are TUserLogon's;
// the dialog shows them, follows the typing with a test connection 1500 ms
// after the last change, and remembers what was used in the local settings.
#include <QDialog>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QToolButton;
class TCustomIniFile;
class TUserLogon;
class TznKeyboardLayoutLabel;

class TFBGetUserLocForm : public QDialog {
    Q_OBJECT
public:
    // Logon: the log-on to drive (not owned); nullptr makes one of its own.
    explicit TFBGetUserLocForm(QWidget* Parent = nullptr, TUserLogon* Logon = nullptr);
    ~TFBGetUserLocForm() override;

    TUserLogon& Logon() const { return *m_logon; }
    // Sets the local settings: "notping" and the server and database lists.
    void SetIniFile(TCustomIniFile* Ini);
    bool OnlyAdmins() const;
    void SetOnlyAdmins(bool Value);
    // Puts the log-on's name, password, server and database into the edits.
    void LoadFromLogon();

    bool TestConnect();
    bool LogOn();
    // What the timer does: the test connection, unless the check is off.
    void ConnectTimerTimer();
    // Folds or unfolds the advanced part.
    void BtnAdvancedClick();
    bool AdvancedShown() const { return m_advancedShown; }

    QComboBox* EditUserNameLOC;
    QLineEdit* EditPassword;
    QToolButton* BtnShowPassword;
    TznKeyboardLayoutLabel* KeyboardLayout;
    QComboBox* EditServerName;
    QComboBox* EditDatabaseName;
    QToolButton* BtnDatabaseFile;
    QCheckBox* CheckNotPing;
    QPushButton* BtnAdvanced;
    QPushButton* ButtonEnter;
    QPushButton* Button2;
    QFrame* BevelAdvDelimiter;
    QTimer* ConnectTimer;

public slots:
    void ButtonEnterClick();

private:
    void SyncToLogon();
    void ServerChanged();
    void DatabaseChanged();
    void SetServerBold(bool Bold);
    void FillUsers();
    QWidget* m_advanced = nullptr;
    std::unique_ptr<TUserLogon> m_own;
    TUserLogon* m_logon;
    bool m_advancedShown = true;
    bool m_loading = false;
};
