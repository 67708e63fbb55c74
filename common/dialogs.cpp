/*
 * Sends every message, question and input box through one static Seam. Outside test mode each call
 * runs a modal Qt dialog, using the application's display name as the title when the caption is
 * empty. In test mode nothing is shown: each call appends a Shown record, and questions and input
 * boxes take queued answers first in, first out, falling back to No or to a cancel. clearShown
 * empties the record and both queues, so one test's leftovers do not reach the next.
 */
#include "dialogs.h"

#include <QInputDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <deque>
#include <optional>

namespace Dialogs {
namespace {

struct Seam
{
    bool testMode = false;
    std::deque<Answer> answers;
    std::deque<std::optional<QString>> inputs; // nullopt = cancelled
    QList<Shown> shown;
};

Seam& seam()
{
    // A function-local static, built on first use and shared by every call in the process.
    static Seam s;
    return s;
}

QMessageBox::Icon toQt(Icon icon)
{
    switch (icon) {
    case Icon::Information:
        return QMessageBox::Information;
    case Icon::Warning:
        return QMessageBox::Warning;
    case Icon::Critical:
        return QMessageBox::Critical;
    case Icon::Question:
        return QMessageBox::Question;
    case Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString captionOrTitle(const QString& caption)
{
    return caption.isEmpty() ? QGuiApplication::applicationDisplayName() : caption;
}

} // namespace

void message(const QString& text, const QString& caption, Icon icon, QWidget* parent)
{
    Seam& s = seam();
    if (s.testMode) {
        s.shown.append({Shown::Message, caption, text, icon});
        return;
    }
    QMessageBox box(toQt(icon), captionOrTitle(caption), text, QMessageBox::Ok, parent);
    box.exec();
}

Answer question(const QString& text, const QString& caption, QWidget* parent)
{
    Seam& s = seam();
    if (s.testMode) {
        s.shown.append({Shown::Question, caption, text, Icon::Question});
        // An empty queue answers No; a queued Ok or Cancel is returned unchanged, even though the
        // real dialog only ever returns Yes or No.
        if (s.answers.empty())
            return Answer::No;
        const Answer a = s.answers.front();
        s.answers.pop_front();
        return a;
    }
    QMessageBox box(QMessageBox::Question, captionOrTitle(caption), text,
                    QMessageBox::Yes | QMessageBox::No, parent);
    // Any way of closing the box other than Yes, including the window's close button, counts as
    // No.
    return box.exec() == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

bool input(const QString& caption, const QString& prompt, QString& value, QWidget* parent)
{
    Seam& s = seam();
    if (s.testMode) {
        s.shown.append({Shown::Input, caption, prompt, Icon::None});
        if (s.inputs.empty())
            return false;
        const std::optional<QString> in = s.inputs.front();
        s.inputs.pop_front();
        // A queued cancel leaves value untouched, just as a real cancel does.
        if (!in)
            return false;
        value = *in;
        return true;
    }
    bool ok = false;
    // The caller's value is shown as the default text and is overwritten only when the user
    // presses OK.
    const QString text =
        QInputDialog::getText(parent, captionOrTitle(caption), prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}

// Switching the mode keeps the queues and the record; only clearShown empties them.
void setTestMode(bool on) { seam().testMode = on; }
bool testMode() { return seam().testMode; }
void setNextAnswer(Answer answer) { seam().answers.push_back(answer); }
void setNextInput(const QString& value) { seam().inputs.push_back(value); }
void setNextInputCancelled() { seam().inputs.push_back(std::nullopt); }
const QList<Shown>& shown() { return seam().shown; }

QStringList shownTexts()
{
    QStringList out;
    for (const Shown& s : seam().shown)
        out << s.text;
    return out;
}

void clearShown()
{
    Seam& s = seam();
    s.shown.clear();
    s.answers.clear();
    s.inputs.clear();
}

} // namespace Dialogs
