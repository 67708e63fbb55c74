#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// Every message box, question and input box of the program goes through these functions, so that
// tests can answer them in advance instead of a modal window blocking the test.
namespace Dialogs {

enum class Icon { None, Information, Warning, Critical, Question };
enum class Answer { Ok, Yes, No, Cancel };

// A plain message box with an OK button.
void message(const QString& text, const QString& caption = QString(), Icon icon = Icon::None,
             QWidget* parent = nullptr);

// A Yes/No question with the question icon. Returns Yes or No.
Answer question(const QString& text, const QString& caption, QWidget* parent = nullptr);

// An input box. Returns false when the user cancels; value holds the default on entry.
bool input(const QString& caption, const QString& prompt, QString& value,
           QWidget* parent = nullptr);

// ---- Test seam -------------------------------------------------------------------------------
// In test mode no window is shown. Each box takes the next queued answer (questions) or the next
// queued input (input boxes); when the queue is empty a question is answered No, an input box is
// cancelled and a message is simply acknowledged. Every box shown is recorded.
struct Shown
{
    enum Kind { Message, Question, Input } kind;
    QString caption;
    QString text;
    Icon icon;
};

void setTestMode(bool on);
bool testMode();
void setNextAnswer(Answer answer);
void setNextInput(const QString& value); // an input box answered with OK and this text
void setNextInputCancelled();
const QList<Shown>& shown();
QStringList shownTexts();
void clearShown();

} // namespace Dialogs
