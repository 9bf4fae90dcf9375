// Shared set-up of the kit's tests: a counting widget font factory and a
// texture table that starts empty.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ggwidget.h"

namespace kit {

// This counter is a function-local static shared by all tests; SetUp sets it back to 0.
inline int &fontsMade()
{
    static int n = 0;
    return n;
}

// Each font made is counted, and the caller receives the new object.
inline glFontAttractor *countingFont()
{
    ++fontsMade();
    return new glFontAttractor();
}

class KitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp stops the test before its body, so one leak is reported once
        // instead of spreading into later tests.
        ASSERT_EQ(ggWidget::widgetCount(), 0) << "a previous test leaked a widget";
        ATArray<ggTexture *> &table = ggWidget::textureTable();
        for (int i = 0; i < table.length(); ++i)
            ASSERT_EQ(table[i], nullptr) << "a previous test left texture " << i;
        // The table is emptied only after every slot has been checked to be null.
        table.resize(0);
        // The saved factory comes back in TearDown, and tests that need the real font may set it
        // back earlier.
        previousFactory = ggWidget::fontFactory;
        ggWidget::fontFactory = countingFont;
        fontsMade() = 0;
    }
    void TearDown() override { ggWidget::fontFactory = previousFactory; }

    glFontAttractor *(*previousFactory)() = nullptr;
};

} // namespace kit

namespace kit {

// A widget that logs what its host does to it and counts its lives.
struct Probe : ggWidget
{
    explicit Probe(std::vector<std::string> *log = nullptr, const char *name = "", bool answer = false)
        : log(log), name(name), answer(answer)
    {
        // The counters alive and deleted are static and shared by every Probe, so tests reset them
        // before counting.
        ++alive();
    }
    ~Probe() override
    {
        --alive();
        ++deleted();
    }
    bool mousePress(const ggPoint &p, int b) override { return note("press", p, b); }
    bool mouseRelease(const ggPoint &p, int b) override { return note("release", p, b); }
    bool mouseMove(const ggPoint &p, int b) override { return note("move", p, b); }
    void paint() override
    {
        if (log)
            log->push_back(std::string("paint ") + name);
    }
    bool note(const char *what, const ggPoint &p, int b)
    {
        if (log)
            log->push_back(std::string(what) + " " + name + " " + std::to_string(p.x) + "," +
                           std::to_string(p.y) + " " + std::to_string(b));
        // An event counts as handled only if answer is set and the point lies inside the probe.
        return answer && contains(p);
    }
    static int &alive()
    {
        static int n = 0;
        return n;
    }
    static int &deleted()
    {
        static int n = 0;
        return n;
    }

    std::vector<std::string> *log;
    const char *name;
    bool answer;
};

} // namespace kit
