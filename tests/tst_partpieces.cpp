#include "documents/PartPieces.h"

#include <QTest>
#include <thread>

using brevaro::PartPieces;

namespace {

constexpr qint64 MB = 1024 * 1024;
constexpr qint64 Chunk = 256 * 1024;

PartPieces make(qint64 smallest = 2 * MB)
{
    return PartPieces(100 * MB, Chunk, smallest, {"w:document", "w:body"});
}

// The first piece's reader, standing at read, asks for room; mayStop answers at a piece's start.
qint64 ask(PartPieces &pieces, qint64 read, bool mayStop = true, int piece = 0)
{
    return pieces.readable(piece, read, Chunk, [&] { return mayStop; });
}

} // namespace

class TestPartPieces : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Where an idle thread splits the first piece, read up to `read`, from a stream at streamAt.
    void splits_data()
    {
        QTest::addColumn<qint64>("read");
        QTest::addColumn<qint64>("streamAt");
        QTest::addColumn<qint64>("smallest");
        QTest::addColumn<qint64>("from"); // -1: no split
        QTest::addColumn<bool>("reopen");

        QTest::newRow("no stream: a little past the middle, unpacked afresh")
            << qint64(0) << qint64(-1) << 2 * MB << 50 * MB + 50 * MB / 7 << true;
        QTest::newRow("a stream behind the middle goes on")
            << 40 * MB << 20 * MB << 2 * MB << 70 * MB + 50 * MB / 7 << false;
        QTest::newRow("a stream past the middle: unpacked afresh")
            << 40 * MB << 80 * MB << 2 * MB << 70 * MB + 70 * MB / 7 << true;
        QTest::newRow("the new piece kept to the smallest size")
            << 80 * MB << 50 * MB << 9 * MB << 91 * MB << false;
        QTest::newRow("too little left") << 97 * MB << 97 * MB << 2 * MB << qint64(-1) << false;
        QTest::newRow("too far to unpack for what is left")
            << 90 * MB << qint64(-1) << MB << qint64(-1) << false;
    }

    void splits()
    {
        QFETCH(qint64, read);
        QFETCH(qint64, streamAt);
        QFETCH(qint64, smallest);
        QFETCH(qint64, from);
        QFETCH(bool, reopen);

        PartPieces pieces = make(smallest);
        QCOMPARE(ask(pieces, read), Chunk);
        const std::optional<PartPieces::Split> split = pieces.split(streamAt);
        QCOMPARE(split.has_value(), from >= 0);
        if (!split)
            return;
        QCOMPARE(split->piece, 1);
        QCOMPARE(split->from, from);
        QCOMPARE(split->until, 100 * MB);
        QCOMPARE(split->reopen, reopen);
    }

    // The reader before a piece reads up to its start and stops there when it may; otherwise it
    // reads on, the piece is dropped and nothing more is split.
    void stopsAtTheNextPiece_data()
    {
        QTest::addColumn<bool>("mayStop");
        QTest::newRow("at rest") << true;
        QTest::newRow("not at rest") << false;
    }

    void stopsAtTheNextPiece()
    {
        QFETCH(bool, mayStop);

        PartPieces pieces = make();
        const std::optional<PartPieces::Split> split = pieces.split(-1);
        QVERIFY(split);
        const qint64 at = split->from + 1000;
        pieces.found(1, at);
        QCOMPARE(ask(pieces, at - 100), qint64(100));
        QCOMPARE(ask(pieces, at, mayStop), mayStop ? 0 : Chunk);
        QCOMPARE(pieces.dropped(1), !mayStop);
        QCOMPARE(pieces.chain(), (mayStop ? std::vector<int>{0, 1} : std::vector<int>{0}));
        if (!mayStop) {
            QCOMPARE(ask(pieces, at + 1, true, 1), PartPieces::Dropped);
            pieces.ended(0);
            QVERIFY(!pieces.split(-1));
        }
    }

    // A piece's start not found, or every piece but the first dropped: the first reads to the end.
    void firstReadsOn_data()
    {
        QTest::addColumn<bool>("found");
        QTest::newRow("start not found") << false;
        QTest::newRow("all but the first dropped") << true;
    }

    void firstReadsOn()
    {
        QFETCH(bool, found);

        PartPieces pieces = make();
        const std::optional<PartPieces::Split> split = pieces.split(-1);
        QVERIFY(split);
        if (found) {
            pieces.found(1, split->from);
            pieces.dropAllButFirst();
        } else {
            pieces.notFound(1);
        }
        QCOMPARE(ask(pieces, split->from), Chunk);
        QCOMPARE(ask(pieces, split->from + 10 * MB), Chunk);
        QVERIFY(pieces.dropped(1));
        QCOMPARE(pieces.chain(), std::vector<int>{0});
        QVERIFY(!pieces.split(-1));
    }

    // At the place a piece is sought from, its reader before waits until its start is known.
    void waitsForTheStart()
    {
        PartPieces pieces = make();
        const std::optional<PartPieces::Split> split = pieces.split(-1);
        QVERIFY(split);
        std::thread seeker([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            pieces.found(1, split->from + 300);
        });
        const qint64 room = ask(pieces, split->from);
        seeker.join();
        QCOMPARE(room, qint64(300));
    }

    // Splits go on in the piece with the most left, keeping the order of the pieces.
    void splitsTheLongestPiece()
    {
        PartPieces pieces = make();
        const std::optional<PartPieces::Split> first = pieces.split(-1);
        QVERIFY(first);
        pieces.found(1, first->from);
        // The first piece stops where the second starts; its thread splits the second.
        QCOMPARE(ask(pieces, first->from), qint64(0));
        pieces.ended(0);
        QCOMPARE(ask(pieces, first->from + 4 * MB, true, 1), Chunk);
        const std::optional<PartPieces::Split> second = pieces.split(first->from);
        QVERIFY(second);
        QVERIFY(!second->reopen);
        QVERIFY(second->from > first->from + 4 * MB);
        QCOMPARE(second->until, 100 * MB);
        pieces.found(second->piece, second->from);
        QCOMPARE(pieces.chain(), (std::vector<int>{0, 1, 2}));
        // The second piece now reads only up to the third.
        QCOMPARE(ask(pieces, second->from - 10, true, 1), qint64(10));
    }
};

QTEST_GUILESS_MAIN(TestPartPieces)
#include "tst_partpieces.moc"
