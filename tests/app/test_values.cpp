// SPDX-License-Identifier: MIT
// The parsers of values users type (app/values.h); the command line's and
// the environment's own tests hold the rest of them to account.
#include <gtest/gtest.h>

#include "app/values.h"

namespace orielux {
namespace {

TEST(WindowIds, HexAndDecimalAsHostsWriteThem) {
    EXPECT_EQ(parseWindowId("0x2a00007"), 0x2a00007ul);
    EXPECT_EQ(parseWindowId("44040199"), 44040199ul);
    for (const char* bad : {"", "0", "0x", "garbage", "12abc", "-5", "0x1ffffffff"})
        EXPECT_FALSE(parseWindowId(bad)) << bad;
}

}  // namespace
}  // namespace orielux
