#pragma once
// Moved to core/gui so that the libraries below the shell reach it.
#include "core/gui/MenuUtils.h"
