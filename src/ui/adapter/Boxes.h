#pragma once

// The message boxes of the windows: the plain message, the Yes/No question and the standard error box,
// all centred, captioned with the application's title, showing plain text. And the guard that turns a
// failure inside a handler into the error box.

#include "store/files/DueDates.h"
#include "store/files/IoError.h"

#include <QString>

#include <functional>
#include <new>

// The program file's name up to its first dot, every letter after the first in lower case.
QString applicationTitle();

namespace Boxes {
enum class Kind { Message, Confirmation, Error };
// Answers boxes without showing them (true is Yes); measurements use it. An empty function shows them.
using Responder = std::function<bool(Kind, const QString& text)>;
void setResponder(Responder responder);

void ShowMessage(const QString& text);
// The Yes/No box captioned "Confirm"; true when the answer is Yes.
bool ConfirmYes(const QString& text);
// The standard error box: the text, with a full stop added when its last character sorts after one.
void ShowError(const QString& text);
// The same for words of the store, which begin in a small letter as the companion command says them: with a
// capital letter.
void ShowErrorSentence(const QString& text);
} // namespace Boxes

// Runs an event handler: an I/O failure, a due-dates file refused, or memory running out, abandons the rest of it and
// shows the standard error box. The windows' one catch at the event loop, which no exception may cross: a
// failure is raised where it happens and stops the handler here.
template <typename Handler> void guarded(Handler&& handler) {
    try {
        handler();
    } catch (const EInOutError& error) {
        Boxes::ShowError(error.text());
    } catch (const DueDatesRefused& refused) {
        Boxes::ShowError(refused.text());
    } catch (const std::bad_alloc&) {
        Boxes::ShowError(QStringLiteral("Out of memory"));
    }
}
