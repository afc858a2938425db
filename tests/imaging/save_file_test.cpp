/*
 * Tests AsideFile, which copies a source file over a target path and leaves the target as it was
 * unless commit succeeds. Copies of many sizes, in both sync modes, must reproduce the source byte
 * for byte over a longer earlier target. A copy that fails or is dropped without commit must leave
 * the earlier target untouched, and no other files may remain in the folder.
 */
#include "imaging/save_file.h"

#include "test_support.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <random>

namespace vantorel::imaging {
namespace {

// Seeded with the size itself, so a given size always gives the same bytes, and the target written
// 5000 bytes longer holds different contents from the source.
QByteArray noise(qsizetype size) {
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 rng{static_cast<unsigned>(size)};
    for (char& c : bytes)
        c = char(rng());
    return bytes;
}

// Sizes around the block and chunk boundaries of a copy that bypasses the cache, and
// below the size it starts at.
TEST(AsideFileCopy, CopiesEveryByteInBothModes) {
    test::ScratchDir dir;
    // 0 and 1 are the empty and smallest cases; 4095 to 4097 straddle 4096 bytes; then 256 KiB
    // minus one and exact; 1 MiB and one more; and 2621440 + 123, which is 2.5 MiB with a ragged
    // tail.
    const qsizetype sizes[] = {0,          1,          4095,           4096,
                               4097,       256 * 1024 - 1, 256 * 1024, 1 << 20,
                               (1 << 20) + 1, 2621440 + 123};
    for (const auto sync : {AsideFile::Sync::Deferred, AsideFile::Sync::EachFile}) {
        for (const qsizetype size : sizes) {
            SCOPED_TRACE(testing::Message() << "size " << size << " deferred "
                                            << (sync == AsideFile::Sync::Deferred));
            const QByteArray bytes = noise(size);
            test::writeAll(dir.file(QStringLiteral("from")), bytes);
            // An earlier, longer file in the target must not leave its tail behind.
            test::writeAll(dir.file(QStringLiteral("to")), noise(size + 5000));
            {
                AsideFile to(dir.file(QStringLiteral("to")), sync);
                ASSERT_TRUE(to.copyFrom(dir.file(QStringLiteral("from"))))
                    << to.errorString().toStdString();
                ASSERT_TRUE(to.commit()) << to.errorString().toStdString();
            }
            EXPECT_EQ(test::readAll(dir.file(QStringLiteral("to"))), bytes);
        }
    }
    // After twenty copies only the two named files are left, so nothing made on the side outlives
    // a commit.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"from", "to"}));
}

TEST(AsideFileCopy, AFailedOrUncommittedCopyKeepsTheEarlierFile) {
    test::ScratchDir dir;
    const QByteArray earlier = noise(300000);
    const QString to = dir.file(QStringLiteral("to"));
    test::writeAll(to, earlier);
    {
        AsideFile copy(to, AsideFile::Sync::Deferred);
        EXPECT_FALSE(copy.copyFrom(dir.file(QStringLiteral("missing"))));
        // The failed copy reports the missing source, and commit after a failed copy must also
        // fail.
        EXPECT_EQ(copy.errorString(), QStringLiteral("No such file or directory"));
        EXPECT_FALSE(copy.commit());
    }
    test::writeAll(dir.file(QStringLiteral("from")), noise(400000));
    {
        AsideFile copy(to, AsideFile::Sync::Deferred);
        ASSERT_TRUE(copy.copyFrom(dir.file(QStringLiteral("from"))));
        // dropped without commit()
    }
    // Neither the failed copy nor the uncommitted one has touched the earlier contents.
    EXPECT_EQ(test::readAll(to), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"from", "to"}));
}

} // namespace
} // namespace vantorel::imaging
