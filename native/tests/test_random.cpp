#include "support/fixture.h"
TEST(RandomStub, Builds) { setseed(1); EXPECT_GE(genseed(), 0); }
