/*
 * Takes a folder lock in this process and checks that it turns away both a second lock object here
 * and a server started on the same folder, and that each of them learns the holder's process id.
 * One lock object lives through these attempts, and its reset then frees the folder for the last
 * two checks.
 */
#include "platform/FolderLock.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <optional>
#include <string>
#include <unistd.h>

namespace {

TEST(FolderLock, TheLockHoldsUntilItsObjectGoesWhateverElseOpensAndClosesTheFile) {
    const CTempFolder folder;
    const std::string sFolder = folder.Path().string();
    // Held in an optional so that reset() can release the lock in mid-test while the folder still
    // exists.
    std::optional<CFolderLock> lock(std::in_place, sFolder);
    // A look at the holder opens and closes the lock file in the holder's own process.
    EXPECT_EQ(FindFolderLockHolder(sFolder), ::getpid());
    // The second look would find no holder if the close in the first one had dropped the lock.
    EXPECT_EQ(FindFolderLockHolder(sFolder), ::getpid());
    {
        SCOPED_TRACE("a second lock in the same process");
        try {
            const CFolderLock second(sFolder);
            ADD_FAILURE() << "the folder was locked twice";
        } catch (const CFolderLockHeld& e) {
            EXPECT_EQ(e.Holder(), ::getpid());
        }
    }
    {
        SCOPED_TRACE("a server in another process");
        const std::string sSettings = folder / "korvelwall.ini";
        WriteFile(sSettings, "[KorvelWallServer]\nPathDatabase=" + sFolder +
                                 "\nPathCsvDropFolder=" + sFolder + "\n");
        QProcess server;
        server.start(KORVELWALL_SERVER_BINARY,
                     {"--headless", "--once", "--config", QString::fromStdString(sSettings)});
        // On a timeout the test stops here, because the exit code means nothing before the process
        // has ended.
        ASSERT_TRUE(server.waitForFinished(60000));
        EXPECT_EQ(server.exitCode(), 1);
        EXPECT_NE(server.readAllStandardError().toStdString().find(
                      "the database folder " + sFolder +
                      " is served by another korvelwall-server (process " +
                      std::to_string(::getpid()) + "); stop that one first"),
                  std::string::npos);
    }
    lock.reset();
    EXPECT_EQ(FindFolderLockHolder(sFolder), std::nullopt);
    EXPECT_NO_THROW(CFolderLock{sFolder});
}

} // namespace
