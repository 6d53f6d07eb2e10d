#pragma once
// The window of the mail settings "Укажите параметры эл.почты": the server,
// the own address, the login and the connection, each panel shown when its
// bit of the asked parts is set; EditMailParams shows it modally.
#include <QDialog>

class QComboBox;
class QFrame;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;
class TCustomIniFile;

class TCheckMailParamsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCheckMailParamsForm(QWidget* Parent = nullptr);

    // Fills the panels of the asked parts from the store and hides the others
    // (the phonebook is read anew).
    void Load(TCustomIniFile* Ini, int Parts);
    // Writes the values of the shown panels back; raises what the store raises.
    void Save(TCustomIniFile* Ini);

    QFrame *PanelServer, *PanelAddress, *PanelLogin, *PanelConnection;
    QLineEdit* EditServer;
    QSpinBox* EditPort;
    QComboBox* ComboConnectionType;
    QLineEdit *EditAddress, *EditAddressName;
    QLineEdit *EditUserName, *EditPassword;
    QRadioButton *RadioLAN, *RadioRAS;
    QListWidget* ListPhonebook;
    QPushButton *BtnOK, *BtnCancel;

private:
    int FParts = 0;
};

// Shows the window for the parts; True when accepted and stored. A failed
// write shows its message in a box "!" and the window again.
bool ShowEditMailParams(TCustomIniFile* Ini, int Parts);
// Registers the window class and makes it the one EditMailParams shows.
void RegisterCheckMailParamsForm();
