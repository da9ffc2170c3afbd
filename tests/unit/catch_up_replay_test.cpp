// The 20 s window of captured audio and the 3 s catch-up after a reconnection.
#include "catch_up_replay.h"

#include <gtest/gtest.h>

using namespace lingora;

namespace {
QByteArray bytes(qsizetype n, char fill) {
    return QByteArray(n, fill);
}
} // namespace

TEST(AudioSlidingWindow, KeepsTwentySecondsAndHandsBackTheLastThree) {
    AudioSlidingWindow w;
    EXPECT_TRUE(w.getLastNSecondsAudio().isEmpty());
    w.addAudioData(bytes(1000, 'a'));
    w.addAudioData(bytes(500, 'b'));
    EXPECT_EQ(w.getLastNSecondsAudio(), bytes(1000, 'a') + bytes(500, 'b')); // less than 3 s: all of it

    // 3 s cut into the oldest chunk taken: 100,000 bytes of 'c' then 'd', the last 96,000 wanted.
    w.clearBuffer();
    w.addAudioData(bytes(50'000, 'c'));
    w.addAudioData(bytes(50'000, 'd'));
    const QByteArray last = w.getLastNSecondsAudio();
    ASSERT_EQ(last.size(), AudioSlidingWindow::replayBytes);
    EXPECT_EQ(last, bytes(46'000, 'c') + bytes(50'000, 'd'));

    // Past 20 s the oldest whole chunks go.
    w.clearBuffer();
    for (int i = 0; i < 21; ++i)
        w.addAudioData(bytes(32'000, char('A' + i)));
    EXPECT_EQ(w.totalBytes(), 640'000);
    w.addAudioData(bytes(1, 'z'));
    EXPECT_EQ(w.totalBytes(), 640'000 - 32'000 + 1);
}

TEST(CatchUpReplay, SendsNothingWhileDownThenTheLastThreeSecondsAheadOfTheNextChunk) {
    CatchUpReplay r;
    const QByteArray c1 = bytes(3200, '1'), c2 = bytes(3200, '2'), c3 = bytes(3200, '3'),
                     c4 = bytes(3200, '4');
    EXPECT_EQ(r.bufferFor(c1, true), c1);
    EXPECT_EQ(r.bufferFor(c2, false), std::nullopt);
    EXPECT_TRUE(r.reconnecting());
    EXPECT_EQ(r.bufferFor(c3, true), c1 + c2 + c3); // the window held c1 and c2: both replayed
    EXPECT_FALSE(r.reconnecting());
    EXPECT_EQ(r.bufferFor(c4, true), c4);
    EXPECT_EQ(r.window().totalBytes(), 4 * 3200);
}
