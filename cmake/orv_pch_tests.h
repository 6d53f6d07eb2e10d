// Precompiled for the test programs: the program's set and GoogleTest.
#pragma once
#include "orv_pch.h"
#include <gtest/gtest.h>
