// The repaint throttle of the session screen: the first run at once, a burst collapsed into its newest.
#include "test_support.h"

#include "throttler.h"

using namespace lingora;
using lingora::test::RuntimeTest;

class ThrottlerTest : public RuntimeTest {};

TEST_F(ThrottlerTest, FirstRunsAtOnceAndABurstCollapsesIntoTheNewest) {
    Throttler2 throttle(500);
    QStringList ran;
    throttle.run([&] { ran << "a"; });
    throttle.run([&] { ran << "b"; });
    throttle.run([&] { ran << "c"; });
    EXPECT_EQ(ran, QStringList{"a"});
    clock->advance(499);
    EXPECT_EQ(ran, QStringList{"a"});
    clock->advance(1);
    EXPECT_EQ(ran, (QStringList{"a", "c"}));
    clock->advance(500); // the interval after "c" ends with nothing waiting
    throttle.run([&] { ran << "d"; });
    EXPECT_EQ(ran, (QStringList{"a", "c", "d"}));
}
