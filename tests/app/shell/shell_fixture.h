// A fresh working folder per test (the shell reads and writes its files in
// the current folder) and a main window made in it on demand.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include "keep_gl_driver.h"
#include "mainwindow.h"
#include "qfrontend.h"
#include "work_folder.h"

class ShellTest : public ::testing::Test
{
protected:
    ShellTest()
    {
        previousDir = QDir::currentPath();
        QDir::setCurrent(work.path());
    }
    ~ShellTest() override
    {
        window.reset();
        // The folder goes with the test: its lock first.
        releaseWorkFolder();
        // Lets the X server see the window go (a later test searches by title).
        QCoreApplication::processEvents();
        QDir::setCurrent(previousDir);
    }

    QString path(const QString &name) const { return work.path() + QLatin1Char('/') + name; }

    void writeFile(const QString &name, const QByteArray &bytes)
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }

    QByteArray readFile(const QString &name) const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    MainWindow *makeWindow()
    {
        window = std::make_unique<MainWindow>();
        window->frontend->makeCurrent();
        keepGLDriverLoaded();
        return window.get();
    }

    // Destroys the window, which writes the configuration file.
    void closeWindow() { window.reset(); }

    QTemporaryDir work;
    QString previousDir;
    std::unique_ptr<MainWindow> window;
};
