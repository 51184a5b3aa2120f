// Work shared between two threads: pieces made on both and handed over in order.

#include "common/Parallel.h"

#include <QTest>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace brevaro;

class TestParallel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void inOrderHandsOverEachPieceOnce_data();
    void inOrderHandsOverEachPieceOnce();
};

void TestParallel::inOrderHandsOverEachPieceOnce_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("stopAt");  // the piece whose take says stop, -1 for none
    QTest::addColumn<int>("throwAt"); // the piece whose make throws, -1 for none
    QTest::newRow("every piece") << 500 << 4 << -1 << -1;
    QTest::newRow("a window of one") << 200 << 1 << -1 << -1;
    QTest::newRow("one piece") << 1 << 4 << -1 << -1;
    QTest::newRow("none") << 0 << 4 << -1 << -1;
    QTest::newRow("take stops") << 300 << 4 << 57 << -1;
    QTest::newRow("make throws") << 300 << 4 << -1 << 101;
    QTest::newRow("make of the first piece throws") << 300 << 4 << -1 << 0;
}

void TestParallel::inOrderHandsOverEachPieceOnce()
{
    QFETCH(int, count);
    QFETCH(int, window);
    QFETCH(int, stopAt);
    QFETCH(int, throwAt);
    // Each slot holds its piece from make to take; a piece taken from the wrong slot, or made
    // twice, or taken out of order shows in what arrives.
    std::vector<int> held(static_cast<size_t>(std::max(window, 1)), -1);
    std::vector<std::atomic<int>> made(static_cast<size_t>(count));
    std::vector<int> taken;
    bool threw = false;
    try {
        inOrder(
            size_t(count), size_t(window),
            [&](size_t i) {
                ++made[i];
                if (int(i) == throwAt)
                    throw std::runtime_error("piece");
                // Uneven work, so that the threads overtake each other.
                volatile int spin = 0;
                for (int k = 0; k < int(i % 7) * 2000; ++k)
                    spin = spin + 1;
                held[i % size_t(window)] = int(i);
            },
            [&](size_t i) {
                taken.push_back(held[i % size_t(window)]);
                return int(i) != stopAt;
            });
    } catch (const std::runtime_error &) {
        threw = true;
    }
    QCOMPARE(threw, throwAt >= 0);
    const int last = stopAt >= 0 ? stopAt : throwAt >= 0 ? int(taken.size()) - 1 : count - 1;
    QVERIFY(throwAt < 0 || int(taken.size()) <= throwAt);
    QCOMPARE(int(taken.size()), last + 1);
    for (int i = 0; i < int(taken.size()); ++i)
        QCOMPARE(taken[size_t(i)], i);
    for (int i = 0; i < count; ++i) {
        QVERIFY(made[size_t(i)] <= 1);
        // Nothing is made more than a window past what was taken.
        if (made[size_t(i)] == 1)
            QVERIFY(i < int(taken.size()) + window);
    }
}

QTEST_GUILESS_MAIN(TestParallel)
#include "tst_parallel.moc"
