// The prompt layer: the installed prompter answers every question, the
// scripted double answers in order and records the calls, and installing
// nests.
#include "prompt.h"

#include <typeinfo>

#include <gtest/gtest.h>

namespace {

TEST(PromptLayer, ScriptedAnswersInOrderAndCancelsWhenOutOfAnswers)
{
    // Constructing a ScriptedPrompt installs it as the current prompter for as long as it lives,
    // so the prompt:: calls below reach it and not a real dialog.
    ScriptedPrompt script;
    // Each QStringList is one answer, used in the order asked: an empty list reads as a cancel,
    // and a single-name question takes only the first entry, so "/c" is returned and "/ignored" is
    // dropped.
    script.answers << QStringList{"/a/one", "/a/two"} << QStringList{"/b"} << QStringList{}
                   << QStringList{"/c", "/ignored"};
    EXPECT_EQ(prompt::getOpenFileNames(nullptr, "cap", "/start", "f (*.x)"),
              QStringList({"/a/one", "/a/two"}));
    EXPECT_EQ(prompt::getSaveFileName(nullptr, "save", "/s", "g"), QStringLiteral("/b"));
    EXPECT_EQ(prompt::getOpenFileName(nullptr, "open", "", "h"), QString()); // cancelled
    EXPECT_EQ(prompt::getOpenFileName(nullptr, "open", "", "h"), QStringLiteral("/c"));
    // The four answers are used up, so this fifth question gets an empty list, the same as a
    // cancel.
    EXPECT_EQ(prompt::getOpenFileNames(nullptr, "more", "", ""), QStringList());
    // Every question is recorded, including the cancelled one and the one asked after the answers
    // ran out.
    ASSERT_EQ(script.calls.size(), 5);
    EXPECT_EQ(script.calls[0].kind, ScriptedPrompt::OpenFileNames);
    EXPECT_EQ(script.calls[0].caption, QStringLiteral("cap"));
    EXPECT_EQ(script.calls[0].dir, QStringLiteral("/start"));
    EXPECT_EQ(script.calls[0].filter, QStringLiteral("f (*.x)"));
    EXPECT_EQ(script.calls[1].kind, ScriptedPrompt::SaveFileName);
    EXPECT_EQ(script.count(ScriptedPrompt::OpenFileName), 2);
}

TEST(PromptLayer, TheMustChooseMessageNamesTheSlot)
{
    ScriptedPrompt script;
    // The slot name fills the %1 of the template.
    prompt::mustChoose(QString::fromUtf8("Вы должны выбрать %1."), QStringLiteral("BIOS"));
    ASSERT_EQ(script.calls.size(), 1);
    EXPECT_EQ(script.calls[0].kind, ScriptedPrompt::Message);
    EXPECT_EQ(script.calls[0].parent, nullptr);
    EXPECT_EQ(script.calls[0].text, QString::fromUtf8("Вы должны выбрать BIOS."));
    EXPECT_TRUE(script.answers.isEmpty()); // a message takes no answer
}

TEST(PromptLayer, InstallingNestsAndRestoresTheRealDialogs)
{
    {
        // With no scripted prompter alive, the current prompter is exactly the base type, the one
        // that shows real dialogs.
        const Prompter &now = Prompter::current();
        EXPECT_EQ(typeid(now), typeid(Prompter));
    }
    {
        ScriptedPrompt outer;
        {
            ScriptedPrompt inner;
            EXPECT_EQ(&Prompter::current(), &inner);
            prompt::getOpenFileName(nullptr, "x", "", "");
            EXPECT_EQ(inner.calls.size(), 1);
        }
        // Destroying the inner prompter makes the outer one current again, and the outer one never
        // saw the inner one's call.
        EXPECT_EQ(&Prompter::current(), &outer);
        EXPECT_TRUE(outer.calls.isEmpty());
    }
    {
        const Prompter &now = Prompter::current();
        EXPECT_EQ(typeid(now), typeid(Prompter));
    }
}

} // namespace
