// The headers nearly every test file includes (GoogleTest and the standard library), compiled
// once for all test programs of a clang build and read by each of their files before its own
// first line. Each file still includes what it uses: the gcc compile check builds without this.
#ifndef VIREO_TESTS_SUPPORT_TESTPROGRAMHEADERS_H
#define VIREO_TESTS_SUPPORT_TESTPROGRAMHEADERS_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#endif  // VIREO_TESTS_SUPPORT_TESTPROGRAMHEADERS_H
