// The things that can stand at a file's name and hold no file to use (a
// link to nowhere, a link to a folder, a link to itself, a folder, a named
// pipe): made there for a test, then checked to stand as they were (nothing
// made where a link points, nothing written into a folder, a pipe still a
// pipe) and removed.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>

#include <gtest/gtest.h>

class StandingShapes
{
public:
    enum Shape { LinkToNowhere, LinkToFolder, LinkToItself, Folder, NamedPipe };

    // nowhere must not exist; elsewhere is made as an empty folder.
    StandingShapes(const QString &nowhere, const QString &elsewhere) : m_nowhere(nowhere), m_elsewhere(elsewhere)
    {
        QDir().mkpath(elsewhere);
    }

    ::testing::AssertionResult make(Shape shape, const QString &name) const
    {
        bool made = false;
        switch (shape) {
        case LinkToNowhere: made = QFile::link(m_nowhere, name); break;
        case LinkToFolder: made = QFile::link(m_elsewhere, name); break;
        case LinkToItself: made = QFile::link(name, name); break;
        case Folder: made = QDir().mkpath(name); break;
        case NamedPipe: made = ::mkfifo(QFile::encodeName(name).constData(), 0600) == 0; break;
        }
        if (made)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "could not make " << name.toStdString();
    }

    // Checks that what was made at name stands as it was, then removes it.
    void expectUntouchedAndRemove(Shape shape, const QString &name) const
    {
        EXPECT_EQ(QFileInfo(name).isSymLink(),
                  shape == LinkToNowhere || shape == LinkToFolder || shape == LinkToItself);
        EXPECT_FALSE(QFileInfo::exists(m_nowhere));
        EXPECT_TRUE(QDir(m_elsewhere).isEmpty());
        struct stat st;
        ASSERT_EQ(::lstat(QFile::encodeName(name).constData(), &st), 0);
        EXPECT_EQ(S_ISFIFO(st.st_mode), shape == NamedPipe);
        if (shape == Folder) {
            EXPECT_TRUE(QDir(name).isEmpty());
            ASSERT_TRUE(QDir().rmdir(name));
        } else {
            ASSERT_TRUE(QFile::remove(name));
        }
    }

private:
    QString m_nowhere, m_elsewhere;
};
