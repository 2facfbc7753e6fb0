// Texts of the exact floating-point generators and of the scalar
// floating-point arithmetic forms.
#include <gtest/gtest.h>

#include <string>

#include "translate/fp_exact.h"
#include "translate/translate.h"

namespace zunt::dudori {
namespace {

TEST(NativeAttempt, Placeholder) { EXPECT_FALSE(EmitFPNativeSuffix(false, "add").empty()); }

}  // namespace
}  // namespace zunt::dudori
