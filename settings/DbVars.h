#pragma once
// The database variables live with the database layer.
#include "db/DbVars.h"
