// The headers nearly every Windows test program parses, compiled once for all
// of them (cmake/QlTesting.cmake puts this file in front of each test's own
// code). Parsing them again in each test was a large share of the tests'
// compile time, which took more CPU than the product's own objects.
//
// Only headers whose meaning is the same for every test belong here. They are
// compiled under the definitions all tests share; gcc refuses the precompiled
// copy for a test whose command line lacks one of those or defines a macro
// these headers read, and the build makes that an error, so a test that must
// see them otherwise says NO_SHARED_PCH. A header with configuration macros of
// its own (curl, sqlite, fmt) stays in the tests that use it.
// nlohmann/json.hpp stays out too although many tests use it: most of what it
// costs is the templates it instantiates at the end of every file that
// includes it, which a precompiled copy does not spare, so here it would
// mostly slow down the two thirds of the tests that do not use it.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>
