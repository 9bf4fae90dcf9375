// The prompt layer: every modal question the application puts to the user
// (file choices, message boxes) goes through one installed Prompter, so that
// tests can answer from a script instead of a person.
//
// By default the real Qt dialogs answer.  A test installs a ScriptedPrompt
// (RAII: it restores the previous prompter when it goes), queues the answers
// and reads back the calls it received.  An unanswered file question is
// cancelled (empty answer), so a test never blocks on a dialog.
//
// Callers translate captions, filters and texts themselves; this layer only
// shows them.  GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QWidget;

class Prompter
{
public:
    virtual ~Prompter();

    // QFileDialog::getOpenFileNames with default options: the chosen files,
    // empty when cancelled.
    virtual QStringList getOpenFileNames(QWidget *parent, const QString &caption,
                                         const QString &dir, const QString &filter);
    // QFileDialog::getOpenFileName: one existing file, empty when cancelled.
    virtual QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter);
    // QFileDialog::getSaveFileName (asks before overwriting): empty when
    // cancelled.
    virtual QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                                    const QString &filter);
    // The same dialog; selectedFilter names the filter to start with and
    // afterwards holds the one chosen.
    virtual QString getSaveFileNameWithFilter(QWidget *parent, const QString &caption,
                                              const QString &dir, const QString &filter,
                                              QString *selectedFilter);
    // A modal QMessageBox with only the OK button, no icon.
    virtual void message(QWidget *parent, const QString &title, const QString &text);
    // The same box with an informative text under the text (what went
    // wrong and what became of the user's files).
    virtual void notice(QWidget *parent, const QString &title, const QString &text,
                        const QString &informative);
    // A modal QMessageBox without title: text, informative text, Yes and No
    // (No the default); true for Yes.
    virtual bool question(QWidget *parent, const QString &text, const QString &informative);
    // QFileDialog::getExistingDirectory with ShowDirsOnly: empty when
    // cancelled.
    virtual QString getExistingDirectory(QWidget *parent, const QString &caption,
                                         const QString &dir);
    // QMessageBox::warning and QMessageBox::information with the OK button.
    virtual void warning(QWidget *parent, const QString &title, const QString &text);
    virtual void information(QWidget *parent, const QString &title, const QString &text);
    // QMessageBox::about: the program's icon, the rich text and OK.
    virtual void about(QWidget *parent, const QString &title, const QString &text);

    // The installed prompter (the real dialogs unless a test installed one).
    static Prompter &current();
    // Installs p (not owned; null brings back the real dialogs) and answers
    // the one it replaces.
    static Prompter *install(Prompter *p);
};

namespace prompt {
bool question(QWidget *parent, const QString &text, const QString &informative);

QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                             const QString &filter);
QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter);
QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                        const QString &filter);
QString getSaveFileNameWithFilter(QWidget *parent, const QString &caption, const QString &dir,
                                  const QString &filter, QString *selectedFilter);
void message(QWidget *parent, const QString &title, const QString &text);
void notice(QWidget *parent, const QString &title, const QString &text, const QString &informative);
QString getExistingDirectory(QWidget *parent, const QString &caption, const QString &dir);
void warning(QWidget *parent, const QString &title, const QString &text);
void information(QWidget *parent, const QString &title, const QString &text);
void about(QWidget *parent, const QString &title, const QString &text);
// The power-on refusal "Вы должны выбрать %1." with the slot's name, in a
// box without parent; translatedText is the caller's translation of the
// template.
void mustChoose(const QString &translatedText, const QString &slotName);

// Set while a termination signal's quit waits for the main loop: the box
// open when the signal came, and any opened before the loop comes round,
// is closed with its cancel answer, which nobody gave. A caller whose
// cancel answer would act (start, stop or remove something) checks it and
// changes nothing.
bool quitPending();
void setQuitPending(bool pending);

} // namespace prompt

// The scripted double: answers file questions from a queue and records every
// call.  Installed for its lifetime.
class ScriptedPrompt : public Prompter
{
public:
    enum Kind {
        OpenFileNames,
        OpenFileName,
        SaveFileName,
        Message,
        Question,
        ExistingDirectory,
        Warning,
        Information,
        About
    };
    struct Call
    {
        Kind kind;
        QWidget *parent;
        QString caption; // the title of a message box
        QString dir;
        QString filter;
        QString text; // the text of a message box
    };

    ScriptedPrompt();
    ~ScriptedPrompt() override;
    ScriptedPrompt(const ScriptedPrompt &) = delete;
    ScriptedPrompt &operator=(const ScriptedPrompt &) = delete;

    // One answer per file question, in order; a single-file question takes
    // the first name of its answer (none: cancelled).
    QList<QStringList> answers;
    // One answer per Yes/No question, in order; none left: No.
    QList<bool> questionAnswers;
    QList<Call> calls;

    int count(Kind kind) const;

    QStringList getOpenFileNames(QWidget *parent, const QString &caption, const QString &dir,
                                 const QString &filter) override;
    QString getOpenFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    QString getSaveFileName(QWidget *parent, const QString &caption, const QString &dir,
                            const QString &filter) override;
    // Recorded as a SaveFileName call; the answer's second text, when there
    // is one, is the filter chosen.
    QString getSaveFileNameWithFilter(QWidget *parent, const QString &caption, const QString &dir,
                                      const QString &filter, QString *selectedFilter) override;
    void message(QWidget *parent, const QString &title, const QString &text) override;
    // Recorded as a Message whose text is the text, a line break and the
    // informative text.
    void notice(QWidget *parent, const QString &title, const QString &text,
                const QString &informative) override;
    bool question(QWidget *parent, const QString &text, const QString &informative) override;
    QString getExistingDirectory(QWidget *parent, const QString &caption,
                                 const QString &dir) override;
    void warning(QWidget *parent, const QString &title, const QString &text) override;
    void information(QWidget *parent, const QString &title, const QString &text) override;
    void about(QWidget *parent, const QString &title, const QString &text) override;

private:
    QStringList next();
    Prompter *previous;
};
