// The loopback self test on its fixed port, judged by its log and by where
// its server listens.

#include "network_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QString>
#include <QtGlobal>

#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

std::mutex g_logLock;
std::vector<std::string> g_log;

void captureMessage(QtMsgType, const QMessageLogContext &, const QString &text)
{
    std::lock_guard<std::mutex> lock(g_logLock);
    g_log.push_back(text.toStdString());
}

// Collects the debug log while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log.clear();
        previous_ = qInstallMessageHandler(captureMessage);
    }
    ~LogCapture() { qInstallMessageHandler(previous_); }
    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        return g_log;
    }

private:
    QtMessageHandler previous_;
};

const int kPort = 15616;

double runSelfTest(std::vector<std::string> *log)
{
    LogCapture capture;
    const Clock::time_point t = Clock::now();
    MarlithNetwork::unitTest();
    const double seconds = std::chrono::duration<double>(Clock::now() - t).count();
    *log = capture.lines();
    return seconds;
}

} // namespace

TEST(NetworkSelfTest, ExchangesOneByteTwiceInARow)
{
    {
        LoopbackSocket probe(true, kPort);
        if (!probe.ok())
            GTEST_SKIP() << "port " << kPort << " is in use on this machine";
    }
    const std::vector<std::string> expected{
        ".....Create server..... 0", ".....Inint server..... 0", ".....Accept peer.....",
        "T", ".....Exit server.....",
    };
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        std::vector<std::string> log;
        const double seconds = runSelfTest(&log);
        EXPECT_EQ(log, expected);
        EXPECT_LT(seconds, 3.0);
    }
}

TEST(NetworkSelfTest, OccupiedPortEndsPromptlyAndSendsNothing)
{
    // Another program holds the port (or this one does, if it is free).
    LoopbackSocket holder(true, kPort);

    std::vector<std::string> log;
    const double seconds = runSelfTest(&log);
    EXPECT_LT(seconds, 3.0);
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], ".....Create server..... 0");
    EXPECT_EQ(log[1], ".....Inint server..... -10");
    // Accept fails at once; the server reports it until told to stop.
    for (size_t i = 2; i + 1 < log.size(); ++i)
        EXPECT_EQ(log[i], "Server::  -10");
    EXPECT_EQ(log.back(), ".....Exit server.....");
    if (holder.ok()) {
        EXPECT_FALSE(holder.hasPending()) << "the self test connected to a foreign server";
    }
}

// The server listens on the loopback address only, not on every interface:
// asked of the listening socket while the self test runs.
TEST(NetworkSelfTest, ServerListensOnTheLoopbackAddressOnly)
{
    {
        LoopbackSocket probe(true, kPort);
        if (!probe.ok())
            GTEST_SKIP() << "port " << kPort << " is in use on this machine";
    }
    RecordingLayer layer;
    LayerScope scope(&layer);
    std::vector<std::string> log;
    runSelfTest(&log);
    ASSERT_EQ(layer.listening.size(), 1u);
    const sockaddr_in &a = layer.listening[0];
    EXPECT_EQ(a.sin_family, AF_INET);
    EXPECT_EQ(ntohl(a.sin_addr.s_addr), uint32_t(INADDR_LOOPBACK));
    EXPECT_EQ(ntohs(a.sin_port), kPort);
    EXPECT_EQ(layer.accepted.size(), 1u) << "the client reached it";
}
