// Work on a worker thread: it runs off the event loop, its value or error comes back to the loop,
// and virtual time treats it as done at once.
#include "test_support.h"

#include "background.h"

#include <QThread>

using namespace lingora;

class BackgroundTest : public lingora::test::RuntimeTest {};

TEST_F(BackgroundTest, RunsOffTheLoopAndHandsBackItsValueOrError) {
    QThread* loop = QThread::currentThread();
    auto value = run(onWorker<bool>([loop] { return QThread::currentThread() != loop; }), 0);
    ASSERT_TRUE(value->done) << "virtual time waits for the worker";
    EXPECT_TRUE(*value->value) << "ran on the event loop's thread";

    auto failed = run(onWorker<int>([]() -> int { throw AppError(QStringLiteral("Error: disk gone")); }), 0);
    ASSERT_TRUE(failed->done);
    EXPECT_EQ(failed->errorText(), "Error: disk gone");
}
