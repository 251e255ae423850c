#include <gtest/gtest.h>
#include "filter_design.h"
#include "resampler_state.h"
#include "test_support.h"
TEST(Smoke, Tap31) {
    auto st = velmo_test::make_resampler(1, 1000, 1000, 4);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->filt_len, 64u);
    EXPECT_EQ(st->sinc_table[31], 30801);
}
