#pragma once
// Saving and restoring the state of input controls in a settings store: a
// control's value under its object name, in the section named after the
// class of the window it sits in ("common_components" for a control without
// one); and the hook that lets the local settings move the desktop alerts.
#include "core/Variant.h"
#include "core/gui/IniControls.h"

#include <initializer_list>

class TznIniFile;

// Saves one control: check box and radio button (checked), date edit (date),
// combo box and radio group (item index), colour box (colour), line edit
// (text), numeric edit (value). A missing control or another kind raises.
void WriteComponent(TznIniFile& Ini, QWidget* Comp);
// Restores one control; the default is the control's current state when
// DefaultValue is Null, else DefaultValue converted to the control's type.
void ReadComponent(TznIniFile& Ini, QWidget* Comp, const Variant& DefaultValue = Variant::Null());
void Writecomponents(TznIniFile& Ini, std::initializer_list<QWidget*> CompArr);
void ReadComponents(TznIniFile& Ini, std::initializer_list<QWidget*> CompArr);

// The section a control is saved in.
QString ComponentSection(const QWidget* Comp);

// Lets the local settings ("HintsBottom", "HintsDisplace") move the desktop
// alerts; the program calls it once its alerts are installed.
void InstallHintsPositionHook();
