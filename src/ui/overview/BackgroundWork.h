#pragma once

// Long work of a window on a thread of its own: a window-modal dialog over the window shows its progress,
// and "Отказ" or Esc asks it to stop, answered at once; the rest of the program stays as responsive as
// ever. The work tells its progress through the store's Progress.

#include "store/files/Progress.h"

#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QWidget;

// Runs `work` off the window's thread while `label` and a progress bar show over `parent`'s window, and
// returns once it has ended: true when it ran to its end, false when it stopped at a user's asking (the work
// raised WorkStopped). What else it raised is raised here.
bool runWithProgress(QWidget* parent, const QString& label, const std::function<void(Progress&)>& work);

// A test's hold on the dialog's progress while it shows.
const Progress* progressShown();
