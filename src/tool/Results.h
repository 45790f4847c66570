#pragma once

// Where a command's results go: standard output, or the file that `-o` names, written as the store's
// OutputFile writes it (beside it and put in its place once whole; a device or a pipe as it stands).

#include "tool/Command.h"

#include <QString>

#include <cstdio>

class OutputFile;

// Standard output's name in messages.
QString standardOutput();

// Writes `text` to standard output whole; raises the output's EInOutError.
void say(const QString& text);
// Raises the output's EInOutError when what `file` holds cannot be written.
void flushed(std::FILE* file);
// Writes `text` to standard output, unless it is sent into a data file of `folder`; the exit status.
int show(const DataFolder& folder, const QString& text);

// `-o FILE`, `--output FILE`: where a command writes what it would write to standard output.
Option outputOption(const char* help, const char* manual);

// Opens the file `-o` names into `output`, unless it is standard output (no -o, or "-"); refuses a path that
// names nothing or a file OutputFile will not write.
void openOutput(const Invocation& invocation, OutputFile& output);
// The output's name in messages.
QString nameOf(const OutputFile& output);
