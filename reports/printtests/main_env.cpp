/*
 * Registers the GUI environment during static initialisation; GoogleTest then owns it.
 */
#include "reports/printtests/PrintTestUtils.h"

static ::testing::Environment* const g_guiEnvironment = ::testing::AddGlobalTestEnvironment(new printtest::GuiEnvironment);
