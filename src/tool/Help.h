#pragma once

// What the tool's table says of its commands for people at the terminal, in Bulgarian: the usage line, the
// list of commands and each command's help with its options. The whole reference is the manual page, made
// from the same table (ReferenceFiles.cpp).

#include "tool/Command.h"

#include <QString>

#include <vector>

// The usage of `command`, what follows its name: its forms, or its operands and its options, each option
// once, those that exclude each other together ("[--lent|--borrowed]").
QString usage(const Command& command, bool english = false);

QString toolHelp();
QString commandHelp(const Command& command);
