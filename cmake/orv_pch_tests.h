// Precompiled for the test programs: the program's set, GoogleTest and the
// paths of the sources and test data.
#pragma once
#include "orv_pch.h"
#include "orv_test_paths.h"
#include "orv_test_printers.h"
#include <gtest/gtest.h>
