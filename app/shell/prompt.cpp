/*
 * Routes every dialog the shell shows through one replaceable Prompter. The free functions in
 * prompt forward to Prompter::current(), which is the installed object when there is one and
 * otherwise a static Prompter whose methods call QFileDialog and QMessageBox directly.
 * ScriptedPrompt installs itself when built and puts back the prompter it replaced when destroyed.
 * While it is installed, it records each call and answers from its two queues. The same namespace
 * also keeps the quit-pending flag, which this file only stores and returns.
 */
#include "prompt.h"

#include <QFileDialog>
#include <QMessageBox>

namespace {

// A function-local static, built on first use, so the real prompter needs no global constructor
// and exists only once something asks for it.
Prompter &realPrompter()
{
    static Prompter real;
    return real;
}

// Not owned. install only stores the pointer, so the installer must keep the object alive until it
// installs another one or null.
Prompter *installed = nullptr;

} // namespace

Prompter::~Prompter() = default;

QStringList Prompter::getOpenFileNames(QWidget *parent, const QString &caption,
                                       const QString &dir, const QString &filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString Prompter::getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QString Prompter::getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter);
}

QString Prompter::getSaveFileNameWithFilter(QWidget *parent, const QString &caption,
                                            const QString &dir, const QString &filter,
                                            QString *selectedFilter)
{
    // selectedFilter goes straight through: Qt reads it as the filter to show first and writes the
    // chosen one back into it.
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, selectedFilter);
}

void Prompter::message(QWidget *parent, const QString &title, const QString &text)
{
    // Built on the stack and run with exec, so the call blocks until the box is closed.
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.exec();
}

void Prompter::notice(QWidget *parent, const QString &title, const QString &text,
                      const QString &informative)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
    box.setInformativeText(informative);
    box.exec();
}

bool Prompter::question(QWidget *parent, const QString &text, const QString &informative)
{
    // No title or icon is set. Any result other than Yes, such as closing the box, counts as No.
    QMessageBox box(parent);
    box.setText(text);
    box.setInformativeText(informative);
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void Prompter::about(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::about(parent, title, text);
}

QString Prompter::getExistingDirectory(QWidget *parent, const QString &caption,
                                       const QString &dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir, QFileDialog::ShowDirsOnly);
}

void Prompter::warning(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::warning(parent, title, text, QMessageBox::Ok);
}

void Prompter::information(QWidget *parent, const QString &title, const QString &text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

Prompter &Prompter::current()
{
    // Falls back to the real dialogs whenever installed is null, including after install(nullptr).
    return installed ? *installed : realPrompter();
}

Prompter *Prompter::install(Prompter *p)
{
    // Returning the one replaced lets the caller restore it later; ScriptedPrompt keeps it for its
    // destructor.
    Prompter *was = installed;
    installed = p;
    return was;
}

namespace prompt {

QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter)
{
    // Each free function looks up current() on every call, so a double installed at any time takes
    // the very next dialog.
    return Prompter::current().getOpenFileNames(parent, caption, dir, filter);
}

QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter)
{
    return Prompter::current().getOpenFileName(parent, caption, dir, filter);
}

QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter)
{
    return Prompter::current().getSaveFileName(parent, caption, dir, filter);
}

QString getSaveFileNameWithFilter(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter, QString *selectedFilter)
{
    return Prompter::current().getSaveFileNameWithFilter(parent, caption, dir, filter,
                                                         selectedFilter);
}

void message(QWidget *parent, const QString &title, const QString &text)
{
    Prompter::current().message(parent, title, text);
}

void notice(QWidget *parent, const QString &title, const QString &text, const QString &informative)
{
    Prompter::current().notice(parent, title, text, informative);
}

bool question(QWidget *parent, const QString &text, const QString &informative)
{
    return Prompter::current().question(parent, text, informative);
}

namespace {
// Only stored here. Nothing in this file reacts to it; the signal handling sets it and clears it,
// and dialog callers read it.
bool quitIsPending = false;
} // namespace

bool quitPending()
{
    return quitIsPending;
}

void setQuitPending(bool pending)
{
    quitIsPending = pending;
}

QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir)
{
    return Prompter::current().getExistingDirectory(parent, caption, dir);
}

void warning(QWidget *parent, const QString &title, const QString &text)
{
    Prompter::current().warning(parent, title, text);
}

void information(QWidget *parent, const QString &title, const QString &text)
{
    Prompter::current().information(parent, title, text);
}

void about(QWidget *parent, const QString &title, const QString &text)
{
    Prompter::current().about(parent, title, text);
}

void mustChoose(const QString &translatedText, const QString &slotName)
{
    // The slot's name fills %1 of the caller's translated text. The box goes through message, so a
    // ScriptedPrompt records it as a Message with an empty title.
    message(nullptr, QString(), translatedText.arg(slotName));
}

} // namespace prompt

// ---- the scripted double ---------------------------------------------------

ScriptedPrompt::ScriptedPrompt() : previous(Prompter::install(this)) {}

// Restores whatever was current at construction, whatever is installed now. Doubles must therefore
// end in the reverse order of their creation.
ScriptedPrompt::~ScriptedPrompt()
{
    Prompter::install(previous);
}

int ScriptedPrompt::count(Kind kind) const
{
    // Each matching call adds the bool's 1, so the result is the number of recorded calls of that
    // kind.
    int n = 0;
    for (const Call &c : calls)
        n += c.kind == kind;
    return n;
}

QStringList ScriptedPrompt::next()
{
    // Each file question takes exactly one entry, even a single-file one that uses only the first
    // name. An empty queue answers as a cancel.
    return answers.isEmpty() ? QStringList() : answers.takeFirst();
}

QStringList ScriptedPrompt::getOpenFileNames(QWidget *parent, const QString &caption,
                                             const QString &dir, const QString &filter)
{
    calls.append({OpenFileNames, parent, caption, dir, filter, QString()});
    return next();
}

QString ScriptedPrompt::getOpenFileName(QWidget *parent, const QString &caption,
                                        const QString &dir, const QString &filter)
{
    calls.append({OpenFileName, parent, caption, dir, filter, QString()});
    const QStringList a = next();
    // An entry that is an empty list also cancels, giving an empty name.
    return a.isEmpty() ? QString() : a.first();
}

QString ScriptedPrompt::getSaveFileName(QWidget *parent, const QString &caption,
                                        const QString &dir, const QString &filter)
{
    calls.append({SaveFileName, parent, caption, dir, filter, QString()});
    const QStringList a = next();
    return a.isEmpty() ? QString() : a.first();
}

QString ScriptedPrompt::getSaveFileNameWithFilter(QWidget *parent, const QString &caption,
                                                  const QString &dir, const QString &filter,
                                                  QString *selectedFilter)
{
    // Recorded as SaveFileName, so count(SaveFileName) covers both save variants. The starting
    // selectedFilter is not recorded.
    calls.append({SaveFileName, parent, caption, dir, filter, QString()});
    const QStringList a = next();
    // Without a second text, the caller's filter keeps its starting value: an answer of {"a"}
    // leaves slot_Screen with the JPEG filter.
    if (selectedFilter && a.size() > 1)
        *selectedFilter = a.at(1);
    return a.isEmpty() ? QString() : a.first();
}

void ScriptedPrompt::message(QWidget *parent, const QString &title, const QString &text)
{
    calls.append({Message, parent, title, QString(), QString(), text});
}

void ScriptedPrompt::notice(QWidget *parent, const QString &title, const QString &text,
                            const QString &informative)
{
    // Joined with a line feed, so a test matching the text must include the informative part. An
    // empty informative text leaves a trailing line feed.
    calls.append({Message, parent, title, QString(), QString(), text + "\n" + informative});
}

bool ScriptedPrompt::question(QWidget *parent, const QString &text, const QString &informative)
{
    calls.append({Question, parent, QString(), QString(), QString(), text + "\n" + informative});
    // An empty queue answers No, as the real box does by default.
    return questionAnswers.isEmpty() ? false : questionAnswers.takeFirst();
}

QString ScriptedPrompt::getExistingDirectory(QWidget *parent, const QString &caption,
                                             const QString &dir)
{
    // Answered from the same queue as the file questions, so a test must queue directory and file
    // answers in the order the code asks them.
    calls.append({ExistingDirectory, parent, caption, dir, QString(), QString()});
    const QStringList a = next();
    return a.isEmpty() ? QString() : a.first();
}

void ScriptedPrompt::warning(QWidget *parent, const QString &title, const QString &text)
{
    // Warning, information and about keep their own kinds, unlike notice, which is recorded as
    // Message.
    calls.append({Warning, parent, title, QString(), QString(), text});
}

void ScriptedPrompt::information(QWidget *parent, const QString &title, const QString &text)
{
    calls.append({Information, parent, title, QString(), QString(), text});
}

void ScriptedPrompt::about(QWidget *parent, const QString &title, const QString &text)
{
    calls.append({About, parent, title, QString(), QString(), text});
}
